// The program folder of the window started by a desktop user: when it is the user's own, and
// how it is made from the package's defaults without touching what the user has.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "app/DesktopFolder.h"
#include "app/RequestFiles.h"

namespace kalmar1::app {
namespace {

TEST(DesktopFolder, OnlyADesktopUserOfAnInstalledBinaryGetsOne) {
    struct Case {
        const char* name;
        bool programDirGiven;
        std::string defaultDir;
        std::string user;
        bool own;
    };
    const std::string state = "/var/lib/kalmar1";
    const Case cases[] = {
        {"installed, a desktop user", false, state, "anna", true},
        {"installed, root", false, state, "root", true},
        {"installed, the service's user", false, state, kServiceUser, false},
        {"installed, a folder given", true, state, "anna", false},
        {"a build folder", false, "/home/anna/kalmar1/build/app", "anna", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UsesDesktopProgramDir(c.programDirGiven, c.defaultDir, state, c.user), c.own)
            << c.name;
    }
}

TEST(DesktopFolder, MadeFromTheDefaultsKeepingTheUsersFiles) {
    QTemporaryDir tmp;
    const std::string defaults = tmp.path().toStdString() + "/share";
    const std::string base = tmp.path().toStdString() + "/home/.local/share";
    QDir().mkpath(QString::fromStdString(defaults));
    WriteWholeFile(defaults + "/KMCHKSCO.TXT", "2\r\n");
    WriteWholeFile(defaults + "/KMVALIVA.txt", "400\r\n");
    QFile::setPermissions(QString::fromStdString(defaults + "/KMCHKSCO.TXT"), QFile::ReadOwner);

    std::string error;
    const std::string dir = PrepareDesktopProgramDir(base, defaults, error);
    ASSERT_EQ(dir, base + "/kalmar1") << error;
    EXPECT_EQ(ReadWholeFile(dir + "/KMCHKSCO.TXT"), "2\r\n");
    EXPECT_EQ(ReadWholeFile(dir + "/KMVALIVA.txt"), "400\r\n");
    struct stat st {};
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // The user's copy is the user's to change, whatever the shipped file's mode.
    ASSERT_EQ(::stat((dir + "/KMCHKSCO.TXT").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0600, 0600u);

    // A second start keeps what the user has set.
    WriteWholeFile(dir + "/KMCHKSCO.TXT", "0\r\n");
    ASSERT_EQ(PrepareDesktopProgramDir(base, defaults, error), dir);
    EXPECT_EQ(ReadWholeFile(dir + "/KMCHKSCO.TXT"), "0\r\n");

    // A folder that cannot be made is said, not ignored.
    WriteWholeFile(tmp.path().toStdString() + "/file", "x");
    EXPECT_EQ(PrepareDesktopProgramDir(tmp.path().toStdString() + "/file", defaults, error), "");
    EXPECT_NE(error.find("cannot be made"), std::string::npos) << error;
}

}  // namespace
}  // namespace kalmar1::app
