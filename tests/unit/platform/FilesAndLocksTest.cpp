#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <string>

#include "platform/InstanceLock.h"
#include "platform/WatchForChanges.h"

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

TEST(InstanceLock, OneHolderPerProgramFolderAndNoFileTouched) {
    QTemporaryDir a, b;
    ASSERT_TRUE(a.isValid() && b.isValid());
    InstanceLock first, second, other;
    EXPECT_EQ(first.tryLock(a.path().toStdString()), InstanceLock::Result::Acquired);
    EXPECT_EQ(second.tryLock(a.path().toStdString()), InstanceLock::Result::HeldElsewhere);
    EXPECT_FALSE(second.held());
    EXPECT_EQ(other.tryLock(b.path().toStdString()), InstanceLock::Result::Acquired);
    EXPECT_TRUE(
        QDir(a.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());

    first.unlock();
    EXPECT_EQ(second.tryLock(a.path().toStdString()), InstanceLock::Result::Acquired);
    EXPECT_EQ(first.tryLock(a.path().toStdString() + "/missing"), InstanceLock::Result::CannotOpen);
}

}  // namespace
}  // namespace kalmar1::platform
