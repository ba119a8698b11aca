/*
 * Table tests for three platform helpers: PathExists against a temporary folder holding one empty
 * file, the names LockNameFromSetting accepts and the error texts it gives, and InstanceLock's
 * rule of one holder per folder. Each row carries a name that is streamed into the failure
 * message.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <string>

#include "platform/FolderWatch.h"
#include "platform/InstanceLock.h"
#include "platform/LockName.h"

namespace kalmar1::platform {
namespace {

TEST(PathExists, FilesFoldersAndBlanks) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const std::string dir = tmp.path().toStdString();
    const std::string file = dir + "/SR_START.001";
    QFile f(QString::fromStdString(file));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    struct Case {
        const char* name;
        std::string path;
        bool exists;
    };
    // Blanks around a path are ignored, a final slash is accepted, and a file never counts as a
    // folder; empty or blank input gives false.
    const Case cases[] = {
        {"folder", dir, true},
        {"folder with final slash", dir + "/", true},
        {"file", file, true},
        {"blanks around", "  " + file + " \t", true},
        {"missing", dir + "/SR_START.002", false},
        {"file used as a folder", file + "/x", false},
        {"empty", "", false},
        {"only blanks", "   ", false},
    };
    for (const Case& c : cases) EXPECT_EQ(PathExists(c.path), c.exists) << c.name;
}

// The lock's name becomes a file name in a shared folder: anything that could leave the folder
// or hide the file is refused, the old "/name" form still works.
TEST(LockName, PlainNamesOnly) {
    struct Case {
        const char* name;
        std::string setting;
        const char* usable;  // nullptr: refused
        const char* error;
    };
    // An empty usable text means the accepted name is the setting itself, as the check below
    // shows, so 64 characters pass and 65 fail. One leading slash is stripped, so "//x" still
    // holds a slash and "/../etc/passwd" starts with '.'.
    const Case cases[] = {
        {"default", "Kalmar1DataMutex", "Kalmar1DataMutex", ""},
        {"old form with a leading slash", "/kalmar1-pkgtest", "kalmar1-pkgtest", ""},
        {"dots, dashes and underscores", "till_1.a-b", "till_1.a-b", ""},
        {"64 characters", std::string(64, 'x'), "", ""},
        {"65 characters", std::string(65, 'x'), nullptr, "is longer than 64 characters"},
        {"parent folder", "..", nullptr, "starts with '.'"},
        {"hidden", ".lock", nullptr, "starts with '.'"},
        {"a path", "a/b", nullptr, "may hold only letters"},
        {"climbing out", "/../etc/passwd", nullptr, "starts with '.'"},
        {"two leading slashes", "//x", nullptr, "may hold only letters"},
        {"only a slash", "/", nullptr, "is empty"},
        {"empty", "", nullptr, "is empty"},
        {"blank", "a b", nullptr, "may hold only letters"},
        {"control byte", std::string("a\nb"), nullptr, "may hold only letters"},
        {"non-ASCII", "caff\xc3\xa8", nullptr, "may hold only letters"},
    };
    for (const Case& c : cases) {
        // Presetting name proves that a refused setting leaves it untouched; error must stay empty
        // on success.
        std::string name = "unchanged", error;
        const bool ok = LockNameFromSetting(c.setting, name, error);
        EXPECT_EQ(ok, c.usable != nullptr) << c.name;
        if (c.usable != nullptr) {
            EXPECT_EQ(name, *c.usable ? std::string(c.usable) : c.setting) << c.name;
            EXPECT_TRUE(error.empty()) << c.name;
        } else {
            EXPECT_EQ(name, "unchanged") << c.name;
            // Only a fragment of the error text is required to appear.
            EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
        }
    }
}

TEST(InstanceLock, OneHolderPerProgramFolderAndNoFileTouched) {
    QTemporaryDir a, b;
    ASSERT_TRUE(a.isValid() && b.isValid());
    // Three lock objects in one process: second is refused on the same folder, so the lock holds
    // even within one process, while other takes a different folder freely.
    InstanceLock first, second, other;
    EXPECT_EQ(first.tryLock(a.path().toStdString()), InstanceLock::Result::Acquired);
    EXPECT_EQ(second.tryLock(a.path().toStdString()), InstanceLock::Result::HeldElsewhere);
    EXPECT_FALSE(second.held());
    EXPECT_EQ(other.tryLock(b.path().toStdString()), InstanceLock::Result::Acquired);
    // The listing includes hidden entries, so a dot-file made for the lock would be seen.
    EXPECT_TRUE(
        QDir(a.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());

    first.unlock();
    EXPECT_EQ(second.tryLock(a.path().toStdString()), InstanceLock::Result::Acquired);
    // first is reused after its unlock; a folder that does not exist gives CannotOpen, not
    // HeldElsewhere.
    EXPECT_EQ(first.tryLock(a.path().toStdString() + "/missing"), InstanceLock::Result::CannotOpen);
}

}  // namespace
}  // namespace kalmar1::platform
