#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "platform/Clock.h"
#include "platform/EventPump.h"
#include "platform/InstanceLock.h"
#include "platform/linux/FileDataMutex.h"

namespace kalmar1::platform {
namespace {

// The users the tests switch to: "nobody" belongs to the group of the test's shared folder (its
// own group, nogroup), "daemon" does not and plays the stranger.
constexpr uid_t kMember = 65534;
constexpr gid_t kMemberGroup = 65534;
constexpr uid_t kStranger = 1;
constexpr const char* kStrangerText = "user 1 (daemon)";

bool IsRoot() {
    return geteuid() == 0;
}

bool CanSwitchUsers() {
    return IsRoot() && access("/usr/bin/setpriv", X_OK) == 0;
}

mode_t ModeOf(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

uid_t OwnerOf(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? st.st_uid : static_cast<uid_t>(-1);
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Each test gets a lock name of its own, shared with the helper processes it starts, and a
// shared lock folder laid out as the package makes it: root's, writable by root and one group.
class LocksAcrossProcesses : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "platform_locks_test";
        static char* argv[] = {name, nullptr};
        if (QCoreApplication::instance() == nullptr) new QCoreApplication(argc, argv);
    }
    void SetUp() override {
        ASSERT_TRUE(base.isValid());
        // Other users must reach the shared folder inside, as they reach /run.
        ASSERT_EQ(chmod(base.path().toLocal8Bit().constData(), 0755), 0);
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        lockName = "k1test-" + std::to_string(getpid()) + "-" + info->name();
        qputenv("KALMAR1_MUTEX_NAME", QByteArray::fromStdString(lockName));
        xdg = base.path().toStdString() + "/xdg";
        ASSERT_EQ(mkdir(xdg.c_str(), 0700), 0);
        qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(xdg));
        qputenv("KALMAR1_TIME_SCALE", "0.05");  // the helpers' waits
        shared = makeSharedFolder("run");
        clock.setTimeScale(0.05);
        mutex = std::make_unique<FileDataMutex>(pump, shared);
    }
    void TearDown() override {
        mutex.reset();
        for (auto& p : helpers) {
            p->closeWriteChannel();
            if (!pump.waitUntil([&] { return p->state() == QProcess::NotRunning; }, 200000)) {
                p->kill();
                p->waitForFinished(10000);
            }
        }
        qunsetenv("KALMAR1_MUTEX_NAME");
        qunsetenv("XDG_RUNTIME_DIR");
        qunsetenv("KALMAR1_TIME_SCALE");
    }

    // A folder as the package makes it: mode 2770, root's, group nogroup (a group of "nobody").
    // Without root: this user's, of this user's group.
    std::string makeSharedFolder(const std::string& leaf) {
        const std::string path = base.path().toStdString() + "/" + leaf;
        EXPECT_EQ(mkdir(path.c_str(), 0700), 0) << path;
        if (IsRoot()) {
            EXPECT_EQ(chown(path.c_str(), 0, kMemberGroup), 0);
        }
        EXPECT_EQ(chmod(path.c_str(), 02770), 0);
        return path;
    }
    std::string lockPath() const { return shared + "/" + lockName + ".lock"; }

    // Starts the helper, as `user` when given, and waits for its first line.
    QProcess& startHelper(const QStringList& args, QString* line, uid_t user = geteuid()) {
        helpers.push_back(std::make_unique<QProcess>());
        QProcess& p = *helpers.back();
        if (user == geteuid()) {
            p.start(QStringLiteral(KALMAR1_LOCK_HOLDER), args);
        } else {
            const QString id = QString::number(user);
            QStringList all = {"--reuid=" + id, "--regid=" + QString::number(kMemberGroup),
                               "--clear-groups", QStringLiteral(KALMAR1_LOCK_HOLDER)};
            all += args;
            p.start("/usr/bin/setpriv", all);
        }
        pump.waitUntil([&] { return p.canReadLine() || p.state() == QProcess::NotRunning; },
                       200000);
        *line = QString::fromUtf8(p.readLine()).trimmed();
        return p;
    }
    QProcess& startHolder(QString* line, uid_t user = geteuid()) {
        return startHelper({"mutex", QString::fromStdString(shared)}, line, user);
    }
    void endHelper(QProcess& p, bool kill) {
        if (kill) {
            p.kill();  // SIGKILL: no chance to release anything
        } else {
            p.closeWriteChannel();
        }
        ASSERT_TRUE(pump.waitUntil([&] { return p.state() == QProcess::NotRunning; }, 200000));
    }
    // Takes the lock once as `user` (in this process when it is this user) and lets it go.
    std::string takeOnceAs(uid_t user) {
        if (user == geteuid()) {
            FileDataMutex other(pump, shared);
            if (!other.AcquireKalmar1DataMutex(1)) return "not taken: " + other.error();
            other.ReleaseKalmar1DataMutex();
            return "held";
        }
        QString line;
        QProcess& p = startHelper({"mutex", QString::fromStdString(shared)}, &line, user);
        endHelper(p, false);
        return line.toStdString();
    }

    QTemporaryDir base;
    std::string lockName, xdg, shared;
    Clock clock;
    EventPump pump{clock};
    std::unique_ptr<FileDataMutex> mutex;
    std::vector<std::unique_ptr<QProcess>> helpers;
};

TEST_F(LocksAcrossProcesses, WaitsWhileAnotherProcessHoldsAndKeepsEventsRunning) {
    QString line;
    QProcess& holder = startHolder(&line);
    ASSERT_EQ(line, "held");

    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(1);
    EXPECT_FALSE(mutex->AcquireKalmar1DataMutex(3));
    EXPECT_TRUE(mutex->error().empty()) << "a busy lock is no fault: " << mutex->error();
    EXPECT_GT(ticks, 0) << "events were not serviced during the wait";

    endHelper(holder, false);
    EXPECT_TRUE(mutex->AcquireKalmar1DataMutex(1));
    mutex->ReleaseKalmar1DataMutex();
}

// The kernel drops the lock of a holder that dies: no abandoned state, no refusal.
TEST_F(LocksAcrossProcesses, KilledHolderLetsTheNextAcquisitionInAtOnce) {
    const struct Row {
        const char* name;
        uid_t holder;
    } rows[] = {{"holder of this user", geteuid()}, {"holder of another member", kMember}};
    for (const Row& r : rows) {
        if (r.holder != geteuid() && !CanSwitchUsers()) {
            std::printf("skipped: %s (switching users needs root and setpriv)\n", r.name);
            continue;
        }
        QString line;
        QProcess& holder = startHolder(&line, r.holder);
        ASSERT_EQ(line, "held") << r.name;
        EXPECT_FALSE(mutex->AcquireKalmar1DataMutex(1)) << r.name;
        endHelper(holder, true);

        EXPECT_TRUE(mutex->AcquireKalmar1DataMutex(1)) << r.name << ": " << mutex->error();
        mutex->ReleaseKalmar1DataMutex();
        // And the lock still works between processes afterwards.
        EXPECT_EQ(takeOnceAs(r.holder), "held") << r.name;
    }
}

// A file left by root (a technician's test by hand) or by another legitimate user never keeps
// the next user out, whatever mode it was left with.
TEST_F(LocksAcrossProcesses, LeftoverOfALegitimateUserDoesNotDisableTheLock) {
    if (!CanSwitchUsers()) GTEST_SKIP() << "switching users needs root and setpriv";
    const struct Row {
        const char* name;
        uid_t leftBy;
        mode_t byHand;  // 0: left by a driver
        uid_t takenBy;
    } rows[] = {
        {"left by a driver run as root", 0, 0, kMember},
        {"made by hand by root, mode 0600", 0, 0600, kMember},
        {"made by hand by root, mode 0000", 0, 0000, kMember},
        {"left by another member's driver", kMember, 0, 0},
        {"made by hand by another member, mode 0600", kMember, 0600, 0},
    };
    for (const Row& r : rows) {
        unlink(lockPath().c_str());
        if (r.byHand == 0) {
            ASSERT_EQ(takeOnceAs(r.leftBy), "held") << r.name;
        } else {
            const int fd = open(lockPath().c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600);
            ASSERT_GE(fd, 0) << r.name;
            ASSERT_EQ(fchmod(fd, r.byHand), 0);
            ASSERT_EQ(fchown(fd, r.leftBy, r.leftBy == 0 ? 0 : kMemberGroup), 0);
            close(fd);
        }
        ASSERT_EQ(OwnerOf(lockPath()), r.leftBy) << r.name;

        EXPECT_EQ(takeOnceAs(r.takenBy), "held") << r.name;
        EXPECT_EQ(ModeOf(lockPath()), 0660u) << r.name << ": every member can read it now";
        EXPECT_EQ(takeOnceAs(r.leftBy), "held") << r.name << ": and its first owner still can";
    }
}

// A file under the lock's name that a stranger made, or that is no lock file at all, is never
// adopted: whoever could open it could hold the register for ever. It is refused at once with
// a message that names it, and it is left as it is.
TEST_F(LocksAcrossProcesses, StrangersFileAndOtherThingsUnderTheNameAreRefused) {
    const std::string elsewhere = base.path().toStdString() + "/elsewhere";
    const struct Row {
        const char* name;
        char kind;  // 'f' file, 'l' link, 'p' pipe, 'd' folder
        mode_t mode;
        bool stranger;
        std::string error;
    } rows[] = {
        {"a stranger's file", 'f', 0644, true,
         " belongs to " + std::string(kStrangerText) + ", who may not use the register: refused"},
        {"a stranger's file no one else may read", 'f', 0600, true,
         " belongs to " + std::string(kStrangerText) + ", who may not use the register: refused"},
        {"a link to a file elsewhere", 'l', 0, false, " is a symbolic link: refused"},
        {"a named pipe", 'p', 0666, false, " is not a regular file: refused"},
        {"a folder", 'd', 0770, false, " is not a regular file: refused"},
    };
    for (const Row& r : rows) {
        if (r.stranger && !IsRoot()) {
            std::printf("skipped: %s (giving a file to another user needs root)\n", r.name);
            continue;
        }
        const std::string path = lockPath();
        switch (r.kind) {
            case 'f': {
                const int fd = open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY, r.mode);
                ASSERT_GE(fd, 0) << r.name;
                ASSERT_EQ(fchmod(fd, r.mode), 0);
                ASSERT_EQ(fchown(fd, kStranger, kStranger), 0);
                close(fd);
                break;
            }
            case 'l':
                ASSERT_EQ(symlink(elsewhere.c_str(), path.c_str()), 0);
                break;
            case 'p':
                ASSERT_EQ(mkfifo(path.c_str(), r.mode), 0);
                break;
            case 'd':
                ASSERT_EQ(mkdir(path.c_str(), r.mode), 0);
                break;
        }
        struct stat before {};
        ASSERT_EQ(lstat(path.c_str(), &before), 0);

        FileDataMutex fresh(pump, shared);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(fresh.InitKalmar1DataMutex()) << r.name;
        const std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(Contains(fresh.error(), "the register lock " + path + r.error))
            << r.name << ": " << fresh.error();
        EXPECT_TRUE(Contains(fresh.error(), "the register cannot be used until it is removed"))
            << fresh.error();
        EXPECT_TRUE(Contains(printed, fresh.error())) << printed;

        EXPECT_FALSE(mutex->AcquireKalmar1DataMutex(5)) << r.name;
        EXPECT_TRUE(Contains(mutex->error(), r.error)) << r.name << ": " << mutex->error();
        if (CanSwitchUsers()) {
            QString line;
            QProcess& p = startHolder(&line, kMember);
            EXPECT_TRUE(line.startsWith("refused: ")) << r.name << ": " << line.toStdString();
            EXPECT_TRUE(Contains(line.toStdString(), r.error)) << r.name;
            endHelper(p, false);
        }

        struct stat after {};
        ASSERT_EQ(lstat(path.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino) << r.name << ": left as it was";
        EXPECT_EQ(after.st_mode, before.st_mode) << r.name;
        EXPECT_EQ(after.st_uid, before.st_uid) << r.name;
        EXPECT_NE(access(elsewhere.c_str(), F_OK), 0) << r.name << ": nothing made through a link";

        // Once it is gone, the lock works again without a restart.
        ASSERT_EQ(remove(path.c_str()), 0);
        EXPECT_TRUE(mutex->AcquireKalmar1DataMutex(1)) << r.name << ": " << mutex->error();
        mutex->ReleaseKalmar1DataMutex();
        ASSERT_EQ(remove(path.c_str()), 0);
    }
}

// The shared folder decides who meets whom, so it is checked as strictly as the file; without
// it the lock lives in a folder of this user alone.
TEST_F(LocksAcrossProcesses, SharedFolderIsCheckedAndAPrivateOneServesWithoutIt) {
    const std::string root = base.path().toStdString();
    const struct Row {
        const char* name;
        char kind;  // 'n' none, 'w' writable by all, 'l' link, 's' a stranger's, 'c' closed
        bool usable;
        std::string folder;  // where the lock file is when usable
        std::string error;
        uid_t user;
    } rows[] = {
        {"missing: a private folder under XDG_RUNTIME_DIR", 'n', true, xdg + "/kalmar1", "",
         geteuid()},
        {"writable by everybody", 'w', false, "", "with mode 0777: only root or this user",
         geteuid()},
        {"a link to a folder", 'l', false, "", " is not a folder but a link or a file: refused",
         geteuid()},
        {"a stranger's", 's', false, "", " belongs to " + std::string(kStrangerText), geteuid()},
        {"closed to a user outside its group", 'c', false, "",
         " cannot be opened: Permission denied; the user must belong to the group that owns it",
         kStranger},
    };
    int index = 0;
    for (const Row& r : rows) {
        const std::string folder = root + "/folder" + std::to_string(++index);
        if ((r.kind == 's' && !IsRoot()) || (r.user != geteuid() && !CanSwitchUsers())) {
            std::printf("skipped: %s (needs root and setpriv)\n", r.name);
            continue;
        }
        switch (r.kind) {
            case 'n':
                break;
            case 'w':
                ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
                ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
                break;
            case 'l':
                ASSERT_EQ(symlink(shared.c_str(), folder.c_str()), 0);
                break;
            case 's':
                ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
                ASSERT_EQ(chown(folder.c_str(), kStranger, kStranger), 0);
                break;
            case 'c':
                ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
                ASSERT_EQ(chmod(folder.c_str(), 02770), 0);  // root's group only
                break;
        }
        std::string error, path;
        bool held = false;
        if (r.user == geteuid()) {
            FileDataMutex m(pump, folder);
            held = m.AcquireKalmar1DataMutex(1);
            error = m.error();
            path = m.path();
            m.ReleaseKalmar1DataMutex();
        } else {
            QString line;
            QProcess& p = startHelper({"mutex", QString::fromStdString(folder)}, &line, r.user);
            endHelper(p, false);
            held = line == "held";
            error = line.toStdString();
        }
        EXPECT_EQ(held, r.usable) << r.name << ": " << error;
        if (r.usable) {
            EXPECT_EQ(path, r.folder + "/" + lockName + ".lock") << r.name;
            EXPECT_EQ(ModeOf(r.folder), 0700u) << r.name;
            EXPECT_EQ(ModeOf(path), 0600u) << r.name;
        } else {
            EXPECT_TRUE(Contains(error, "the register lock folder " + folder))
                << r.name << ": " << error;
            EXPECT_TRUE(Contains(error, r.error)) << r.name << ": " << error;
        }
    }
}

TEST_F(LocksAcrossProcesses, NameThatIsNoPlainFileNameIsRefused) {
    for (const char* name : {"../escape", "a/b", "/"}) {
        qputenv("KALMAR1_MUTEX_NAME", name);
        FileDataMutex m(pump, shared);
        EXPECT_FALSE(m.AcquireKalmar1DataMutex(1)) << name;
        EXPECT_TRUE(
            Contains(m.error(), std::string("KALMAR1_MUTEX_NAME: the lock name \"") + name + "\""))
            << m.error();
    }
    EXPECT_NE(access((base.path().toStdString() + "/escape.lock").c_str(), F_OK), 0);
}

TEST_F(LocksAcrossProcesses, ReleaseWithoutHoldingIsHarmless) {
    mutex->ReleaseKalmar1DataMutex();  // nobody holds it
    mutex->ReleaseKalmar1DataMutex();

    QString line;
    QProcess& holder = startHolder(&line);
    ASSERT_EQ(line, "held");
    mutex->ReleaseKalmar1DataMutex();  // must not free the other process's hold
    EXPECT_FALSE(mutex->AcquireKalmar1DataMutex(1));
    endHelper(holder, false);

    EXPECT_TRUE(mutex->AcquireKalmar1DataMutex(1));
    mutex->ReleaseKalmar1DataMutex();
    mutex->ReleaseKalmar1DataMutex();
    startHolder(&line);
    EXPECT_EQ(line, "held");
}

TEST_F(LocksAcrossProcesses, NoWaitBelowOneSecondAndTakingItTwiceIsNoDeadlock) {
    EXPECT_FALSE(mutex->AcquireKalmar1DataMutex(0));
    EXPECT_FALSE(mutex->AcquireKalmar1DataMutex(-5));
    EXPECT_TRUE(mutex->AcquireKalmar1DataMutex(1));
    EXPECT_TRUE(mutex->AcquireKalmar1DataMutex(1));
    // A second object of the same process is another holder.
    FileDataMutex second(pump, shared);
    EXPECT_FALSE(second.AcquireKalmar1DataMutex(1));
    mutex->ReleaseKalmar1DataMutex();
    EXPECT_TRUE(second.AcquireKalmar1DataMutex(1));
}

TEST_F(LocksAcrossProcesses, DestroyingTheHolderLetsOthersIn) {
    ASSERT_TRUE(mutex->AcquireKalmar1DataMutex(1));
    mutex.reset();
    QString line;
    startHolder(&line);
    EXPECT_EQ(line, "held");
}

// A file removed while nobody holds it is made again; one removed under a waiting process
// is not taken through the old descriptor, whose name now leads nowhere.
TEST_F(LocksAcrossProcesses, RemovedFileIsMadeAgainAndNeverLocksTwoWays) {
    ASSERT_TRUE(mutex->InitKalmar1DataMutex());
    ASSERT_EQ(unlink(lockPath().c_str()), 0);
    ASSERT_TRUE(mutex->AcquireKalmar1DataMutex(1));
    EXPECT_EQ(access(lockPath().c_str(), F_OK), 0);
    QString line;
    QProcess& holder = startHolder(&line);
    EXPECT_EQ(line, "busy") << "the lock was taken through a file the name no longer leads to";
    endHelper(holder, false);
    mutex->ReleaseKalmar1DataMutex();
}

TEST_F(LocksAcrossProcesses, ShutDownAbortEndsTheWait) {
    QString line;
    startHolder(&line);
    ASSERT_EQ(line, "held");
    clock.setTimeScale(1);
    QTimer::singleShot(20, [&] { pump.raiseAbort(); });
    EXPECT_FALSE(mutex->AcquireKalmar1DataMutex(30));
    EXPECT_TRUE(mutex->error().empty());
    pump.clearAbort();
}

TEST_F(LocksAcrossProcesses, InstanceLockHeldUntilTheProcessEnds) {
    QTemporaryDir a, b;
    QString line;
    QProcess& first = startHelper({"instance", a.path()}, &line);
    ASSERT_EQ(line, "held");
    startHelper({"instance", b.path()}, &line);
    EXPECT_EQ(line, "held");
    startHelper({"instance", a.path()}, &line);
    EXPECT_EQ(line, "busy");

    InstanceLock mine;
    EXPECT_EQ(mine.tryLock(a.path().toStdString()), InstanceLock::Result::HeldElsewhere);
    endHelper(first, true);
    EXPECT_EQ(mine.tryLock(a.path().toStdString()), InstanceLock::Result::Acquired);
}

}  // namespace
}  // namespace kalmar1::platform
