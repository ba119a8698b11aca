#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/Clock.h"
#include "platform/EventPump.h"
#include "platform/InstanceLock.h"
#include "platform/linux/SharedDataMutex.h"

namespace kalmar1::platform {
namespace {

// Each test gets a mutex name of its own, shared with the helper processes it starts.
class LocksAcrossProcesses : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "platform_locks_test";
        static char* argv[] = {name, nullptr};
        if (QCoreApplication::instance() == nullptr) new QCoreApplication(argc, argv);
    }
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        mutexName = "k1test-" + std::to_string(getpid()) + "-" + info->name();
        qputenv("KALMAR1_MUTEX_NAME", QByteArray::fromStdString(mutexName));
        clock.setTimeScale(0.05);
        mutex = std::make_unique<SharedDataMutex>(pump);
        ASSERT_TRUE(mutex->InitKalmar1DataMutex());
    }
    void TearDown() override {
        mutex.reset();
        for (auto& p : helpers) {
            p->closeWriteChannel();
            if (!pump.waitUntil([&] { return p->state() == QProcess::NotRunning; }, 200000)) {
                p->kill();
            }
        }
        shm_unlink(("/" + mutexName).c_str());
        qunsetenv("KALMAR1_MUTEX_NAME");
    }

    // Starts the helper and waits for its first line.
    QProcess& startHelper(const QStringList& args, QString* line) {
        helpers.push_back(std::make_unique<QProcess>());
        QProcess& p = *helpers.back();
        p.start(QStringLiteral(KALMAR1_LOCK_HOLDER), args);
        pump.waitUntil([&] { return p.canReadLine() || p.state() == QProcess::NotRunning; },
                       200000);
        *line = QString::fromUtf8(p.readLine()).trimmed();
        return p;
    }
    void endHelper(QProcess& p, bool kill) {
        if (kill) {
            p.kill();  // SIGKILL: no chance to release anything
        } else {
            p.closeWriteChannel();
        }
        ASSERT_TRUE(pump.waitUntil([&] { return p.state() == QProcess::NotRunning; }, 200000));
    }

    std::string mutexName;
    Clock clock;
    EventPump pump{clock};
    std::unique_ptr<SharedDataMutex> mutex;
    std::vector<std::unique_ptr<QProcess>> helpers;
};

TEST_F(LocksAcrossProcesses, WaitsAboutTheTimeOutWhileAnotherProcessHoldsAndKeepsEventsRunning) {
    QString line;
    QProcess& holder = startHelper({"mutex"}, &line);
    ASSERT_EQ(line, "held");

    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(5);
    const auto start = clock.monotonicMs();
    EXPECT_FALSE(mutex->AcquireKalmar1DataMutex(3));
    const auto waited = clock.monotonicMs() - start;
    EXPECT_GE(waited, clock.scaled(3000));
    EXPECT_LT(waited, clock.scaled(3000) + 5000);
    EXPECT_GT(ticks, 3) << "events were not serviced during the wait";

    endHelper(holder, false);
    EXPECT_TRUE(mutex->AcquireKalmar1DataMutex(1));
    mutex->ReleaseKalmar1DataMutex();
}

TEST_F(LocksAcrossProcesses, OwnerKilledLeavesItAbandonedOnce) {
    QString line;
    QProcess& holder = startHelper({"mutex"}, &line);
    ASSERT_EQ(line, "held");
    endHelper(holder, true);

    EXPECT_FALSE(mutex->AcquireKalmar1DataMutex(1));
    EXPECT_TRUE(mutex->AcquireKalmar1DataMutex(1));
    mutex->ReleaseKalmar1DataMutex();

    // And the lock still works between processes afterwards.
    startHelper({"mutex"}, &line);
    EXPECT_EQ(line, "held");
}

TEST_F(LocksAcrossProcesses, ReleaseWithoutHoldingIsHarmless) {
    mutex->ReleaseKalmar1DataMutex();  // nobody holds it
    mutex->ReleaseKalmar1DataMutex();

    QString line;
    QProcess& holder = startHelper({"mutex"}, &line);
    ASSERT_EQ(line, "held");
    mutex->ReleaseKalmar1DataMutex();  // must not free the other process's hold
    EXPECT_FALSE(mutex->AcquireKalmar1DataMutex(1));
    endHelper(holder, false);

    EXPECT_TRUE(mutex->AcquireKalmar1DataMutex(1));
    mutex->ReleaseKalmar1DataMutex();
    mutex->ReleaseKalmar1DataMutex();
    startHelper({"mutex"}, &line);
    EXPECT_EQ(line, "held");
}

TEST_F(LocksAcrossProcesses, NoWaitBelowOneSecondOrWithoutSetUp) {
    EXPECT_FALSE(mutex->AcquireKalmar1DataMutex(0));
    EXPECT_FALSE(mutex->AcquireKalmar1DataMutex(-5));
    SharedDataMutex notSetUp(pump);
    EXPECT_FALSE(notSetUp.AcquireKalmar1DataMutex(1));
    // A free mutex is taken at once, and taking it again from the same thread is no deadlock.
    EXPECT_TRUE(mutex->AcquireKalmar1DataMutex(1));
    EXPECT_TRUE(mutex->AcquireKalmar1DataMutex(1));
    mutex->ReleaseKalmar1DataMutex();
}

// Another local user made the mutex's name first, to hold the lock or to let everybody in:
// the object is refused with a clear error, and never taken.
TEST_F(LocksAcrossProcesses, SquattedObjectIsRefused) {
    struct Row {
        const char* name;
        mode_t mode;
        bool otherOwner;
        const char* error;
    } rows[] = {
        {"open to everybody", 0666, false, "is open to other users (mode 0666): refused"},
        {"open to the group", 0660, false, "is open to other users (mode 0660): refused"},
        {"another user's", 0600, true, "belongs to user 65534, not to this user"},
    };
    mutex.reset();
    const std::string name = "/" + mutexName;
    for (const auto& r : rows) {
        if (r.otherOwner && geteuid() != 0) {
            std::printf("skipped: %s (giving the object to another user needs root)\n", r.name);
            continue;
        }
        shm_unlink(name.c_str());
        const int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(fd, 0) << r.name;
        ASSERT_EQ(fchmod(fd, r.mode), 0) << r.name;
        if (r.otherOwner) {
            ASSERT_EQ(fchown(fd, 65534, 65534), 0) << r.name;
        }
        ASSERT_EQ(ftruncate(fd, 4096), 0);
        close(fd);

        SharedDataMutex squatted(pump);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(squatted.InitKalmar1DataMutex()) << r.name;
        const std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_NE(squatted.error().find(name + " " + r.error), std::string::npos)
            << squatted.error();
        EXPECT_NE(printed.find(squatted.error()), std::string::npos) << printed;
        EXPECT_FALSE(squatted.AcquireKalmar1DataMutex(1)) << r.name;
    }
    // Once the object is gone, the driver makes its own.
    shm_unlink(name.c_str());
    SharedDataMutex own(pump);
    EXPECT_TRUE(own.InitKalmar1DataMutex());
    EXPECT_TRUE(own.error().empty());
    EXPECT_TRUE(own.AcquireKalmar1DataMutex(1));
    own.ReleaseKalmar1DataMutex();
}

TEST_F(LocksAcrossProcesses, DestroyingTheHolderLetsOthersIn) {
    ASSERT_TRUE(mutex->AcquireKalmar1DataMutex(1));
    mutex.reset();  // a mutex locked in memory no longer mapped could never be recovered
    QString line;
    startHelper({"mutex"}, &line);
    EXPECT_EQ(line, "held");
}

TEST_F(LocksAcrossProcesses, ShutDownAbortEndsTheWait) {
    QString line;
    startHelper({"mutex"}, &line);
    ASSERT_EQ(line, "held");
    clock.setTimeScale(1);
    QTimer::singleShot(20, [&] { pump.raiseAbort(); });
    const auto start = clock.monotonicMs();
    EXPECT_FALSE(mutex->AcquireKalmar1DataMutex(30));
    EXPECT_LT(clock.monotonicMs() - start, 10000);
    pump.clearAbort();
}

TEST_F(LocksAcrossProcesses, InstanceLockHeldUntilTheProcessEnds) {
    QTemporaryDir a, b;
    QString line;
    QProcess& first = startHelper({"instance", a.path()}, &line);
    ASSERT_EQ(line, "held");
    startHelper({"instance", a.path()}, &line);
    EXPECT_EQ(line, "busy");
    startHelper({"instance", b.path()}, &line);
    EXPECT_EQ(line, "held");

    InstanceLock mine;
    EXPECT_EQ(mine.tryLock(a.path().toStdString()), InstanceLock::Result::HeldElsewhere);
    endHelper(first, true);
    EXPECT_EQ(mine.tryLock(a.path().toStdString()), InstanceLock::Result::Acquired);
}

}  // namespace
}  // namespace kalmar1::platform
