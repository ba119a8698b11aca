// Where the control socket goes: the runtime folders first, a private folder of the user as
// the last resort, and never a folder someone else could have prepared.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QTemporaryDir>

#include "app/ControlServer.h"

namespace kalmar1::app {
namespace {

// Each test gets its own temporary directory. make sets the mode again with chmod after mkdir,
// because the process umask can narrow the mode mkdir applies.
struct Folders {
    QTemporaryDir dir;
    std::string path(const char* name) const { return dir.path().toStdString() + "/" + name; }
    std::string make(const char* name, mode_t mode) const {
        const std::string p = path(name);
        ::mkdir(p.c_str(), mode);
        ::chmod(p.c_str(), mode);
        return p;
    }
};

// SocketFolders holds the user's runtime folder, the service's folder and the private fallback,
// tried in that order. An empty or missing entry is passed over, and the fallback is created only
// when neither earlier folder exists.
TEST(ControlSocketFolder, ChoiceInOrder) {
    const Folders f;
    const std::string user = f.make("user", 0700);
    const std::string service = f.make("service", 0750);
    const std::string missing = f.path("missing");
    const std::string own = f.path("own");
    struct Case {
        const char* name;
        SocketFolders folders;
        std::string chosen;
    } cases[] = {
        {"the user's runtime folder", {user, service, own}, user},
        {"no user's folder: the service's", {"", service, own}, service},
        {"a user's folder that is missing: the service's", {missing, service, own}, service},
        {"neither: a private folder, made", {"", missing, own}, own},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(ChooseSocketFolder(c.folders, error), c.chosen) << c.name << ": " << error;
    }
    // The fallback made by the last case must have mode 0700; lstat checks the folder itself, not
    // a link target.
    struct stat st {};
    ASSERT_EQ(::lstat(own.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // A client looks in every folder there is, in the same order.
    EXPECT_EQ(ControlSocketFolders({user, service, own}),
              (std::vector<std::string>{user, service, own}));
    // Empty and missing folders are left out of the list a client searches.
    EXPECT_EQ(ControlSocketFolders({"", missing, own}), (std::vector<std::string>{own}));
}

// A fallback that others can enter (0755), or a symbolic link even to a 0700 folder, gives an
// empty choice with an error, and leaves a client no folder to search.
TEST(ControlSocketFolder, APrivateFolderOthersCanEnterIsRefused) {
    const Folders f;
    const std::string open = f.make("open", 0755);
    const std::string target = f.make("target", 0700);
    const std::string link = f.path("link");
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    for (const std::string& own : {open, link}) {
        std::string error;
        EXPECT_EQ(ChooseSocketFolder({"", f.path("missing"), own}, error), "") << own;
        EXPECT_NE(error.find("not a private folder"), std::string::npos) << error;
        EXPECT_TRUE(ControlSocketFolders({"", f.path("missing"), own}).empty()) << own;
    }
}

// The socket name comes from the program folder after a trailing slash and '..' are resolved. Two
// spellings of one folder therefore share a socket, and different folders do not.
TEST(ControlSocketFolder, OneNamePerProgramFolder) {
    const Folders f;
    const std::string a = f.make("a", 0755);
    const std::string b = f.make("b", 0755);
    EXPECT_EQ(ControlSocketPath("/run", a), ControlSocketPath("/run", a + "/"));
    EXPECT_EQ(ControlSocketPath("/run", a), ControlSocketPath("/run", a + "/../a"));
    EXPECT_NE(ControlSocketPath("/run", a), ControlSocketPath("/run", b));
    const std::string path = ControlSocketPath("/run/user/1000", a);
    // The name sits directly in the runtime folder given and begins with kalmar1-.
    EXPECT_EQ(path.rfind("/run/user/1000/kalmar1-", 0), 0u);
    EXPECT_LT(path.size(), 108u);  // what a local socket's address holds
}

}  // namespace
}  // namespace kalmar1::app
