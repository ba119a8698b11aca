#include <sys/stat.h>
#include <utime.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/EventPump.h"
#include "platform/FolderWatch.h"

namespace kalmar1::platform {
namespace {

constexpr int kTickMs = 10;
// Long enough for several ticks: a change that should have been reported would have been.
constexpr std::int64_t kQuietMs = 150;
constexpr std::int64_t kEventTimeoutMs = 5000;

class FolderWatchTest : public ::testing::Test {
public:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "platform_watch_test";
        static char* argv[] = {name, nullptr};
        if (QCoreApplication::instance() == nullptr) new QCoreApplication(argc, argv);
    }
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        dir = tmp.path().toStdString();
        QObject::connect(&watcher, &FolderWatch::ChangeDetected,
                         [this](int kinds) { events.push_back(kinds); });
    }

    std::string path(const std::string& name) const { return dir + "/" + name; }
    static void write(const std::string& file, const char* text, bool append = false) {
        QFile f(QString::fromStdString(file));
        ASSERT_TRUE(f.open(append ? QIODevice::Append : QIODevice::WriteOnly));
        f.write(text);
    }
    bool start(bool suspended = false, bool subTree = false) {
        return watcher.start(dir, kTickMs, suspended, subTree);
    }
    // Waits for event number `n` (1-based); then checks that no further one follows.
    bool waitForEvent(std::size_t n = 1) {
        return pump.waitUntil([&] { return events.size() >= n; }, kEventTimeoutMs);
    }
    void stayQuiet() { pump.pause(kQuietMs); }

    QTemporaryDir tmp;
    std::string dir;
    Clock clock;
    EventPump pump{clock};
    FolderWatch watcher;
    std::vector<int> events;
};

TEST_F(FolderWatchTest, KindsOfOneChange) {
    struct Case {
        const char* name;
        std::function<void(FolderWatchTest&)> change;
        int kinds;
    };
    const Case cases[] = {
        {"file created", [](auto& t) { write(t.path("SR_START.001"), ""); }, FileNameChanged},
        {"file deleted", [](auto& t) { QFile::remove(QString::fromStdString(t.path("old"))); },
         FileNameChanged},
        {"file renamed",
         [](auto& t) {
             QFile::rename(QString::fromStdString(t.path("old")),
                           QString::fromStdString(t.path("new")));
         },
         FileNameChanged},
        {"file written", [](auto& t) { write(t.path("old"), "more", true); },
         SizeChanged | LastWriteChanged},
        {"last-write time set", [](auto& t) { utime(t.path("old").c_str(), nullptr); },
         LastWriteChanged},
        {"file created and written", [](auto& t) { write(t.path("SR_DATI.001"), "CHIUSURA"); },
         FileNameChanged | SizeChanged | LastWriteChanged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(tmp.path()).removeRecursively();
        QDir().mkpath(tmp.path());
        write(path("old"), "x");
        events.clear();
        ASSERT_TRUE(start());
        c.change(*this);
        ASSERT_TRUE(waitForEvent());
        stayQuiet();
        EXPECT_EQ(events, std::vector<int>{c.kinds});
        watcher.stop();
    }
}

TEST_F(FolderWatchTest, ManyChangesBetweenTwoTicksMakeOneEvent) {
    ASSERT_TRUE(start());
    for (int i = 0; i < 20; ++i) write(path("F" + std::to_string(i)), "");
    ASSERT_TRUE(waitForEvent());
    stayQuiet();
    EXPECT_EQ(events, std::vector<int>{FileNameChanged});

    // And the next change is reported again.
    QFile::remove(QString::fromStdString(path("F0")));
    ASSERT_TRUE(waitForEvent(2));
    EXPECT_EQ(events.back(), FileNameChanged);
}

// With a tick far beyond the test's waits: a change after a quiet interval must come on its
// own event, and one that follows it within the interval must wait for the tick.
TEST_F(FolderWatchTest, FirstChangeComesAtOnceAndTheNextWaitsForTheTick) {
    constexpr int kLongTickMs = 60'000;
    ASSERT_TRUE(watcher.start(dir, kLongTickMs, false, false));
    write(path("SR_START.001"), "");
    ASSERT_TRUE(pump.waitUntil([&] { return events.size() == 1; }, kEventTimeoutMs));
    EXPECT_EQ(events, std::vector<int>{FileNameChanged});

    write(path("SR_START.002"), "");
    stayQuiet();
    EXPECT_EQ(events.size(), 1u);
    watcher.stop();
}

TEST_F(FolderWatchTest, ChangesWhileSuspendedComeAsOneEventAfterwards) {
    write(path("old"), "x");
    ASSERT_TRUE(start(/*suspended=*/true));
    EXPECT_TRUE(watcher.suspended());
    write(path("SR_START.001"), "");
    stayQuiet();
    write(path("old"), "y", true);
    stayQuiet();
    EXPECT_TRUE(events.empty());

    watcher.suspend(false);
    ASSERT_TRUE(waitForEvent());
    stayQuiet();
    EXPECT_EQ(events, std::vector<int>{FileNameChanged | SizeChanged | LastWriteChanged});

    // Suspending a running watch works the same way.
    watcher.suspend(true);
    QFile::remove(QString::fromStdString(path("SR_START.001")));
    stayQuiet();
    EXPECT_EQ(events.size(), 1u);
    watcher.suspend(false);
    ASSERT_TRUE(waitForEvent(2));
    EXPECT_EQ(events.back(), FileNameChanged);
}

// The owner's way: suspend in the handler, work (servicing events) in the folder, resume.
// What the handler did itself comes as one further event after it, then nothing.
TEST_F(FolderWatchTest, HandlerThatSuspendsGetsItsOwnChangesOnceAfterwards) {
    int nested = 0;
    bool inHandler = false;
    QObject::connect(&watcher, &FolderWatch::ChangeDetected, [&](int) {
        if (inHandler) ++nested;
        if (events.size() > 1) return;
        inHandler = true;
        watcher.suspend(true);
        write(path("SR_OUT.001"), "out");
        QFile::remove(QString::fromStdString(path("SR_START.001")));
        pump.pause(kQuietMs);
        watcher.suspend(false);
        inHandler = false;
    });
    ASSERT_TRUE(start());
    write(path("SR_START.001"), "");
    ASSERT_TRUE(waitForEvent(2));
    stayQuiet();
    EXPECT_EQ(nested, 0);
    EXPECT_EQ(events, (std::vector<int>{FileNameChanged,
                                        FileNameChanged | SizeChanged | LastWriteChanged}));
}

TEST_F(FolderWatchTest, MissingFolderOrFileRefusedAndStopIsHarmless) {
    for (const std::string& bad : {path("missing"), std::string(), path("file")}) {
        write(path("file"), "");
        EXPECT_FALSE(watcher.start(bad, kTickMs, false, false)) << bad;
        EXPECT_FALSE(watcher.watching());
        watcher.stop();
        watcher.stop();
    }
    // A failed start also ends the watch that ran before it.
    ASSERT_TRUE(start());
    EXPECT_FALSE(watcher.start(path("missing"), kTickMs, false, false));
    write(path("SR_START.001"), "");
    stayQuiet();
    EXPECT_TRUE(events.empty());
}

TEST_F(FolderWatchTest, SecondStartEndsTheFirst) {
    QTemporaryDir other;
    write(other.filePath("old").toStdString(), "x");
    ASSERT_TRUE(start());
    ASSERT_TRUE(watcher.start(other.path().toStdString(), kTickMs, false, false));
    write(path("SR_START.001"), "");  // the first folder: no longer watched
    write(other.filePath("old").toStdString(), "y", true);
    ASSERT_TRUE(waitForEvent());
    stayQuiet();
    EXPECT_EQ(events, std::vector<int>{SizeChanged | LastWriteChanged});

    // The same folder twice: still one event per tick, not one per start.
    events.clear();
    ASSERT_TRUE(start());
    ASSERT_TRUE(start());
    write(path("SR_START.002"), "");
    ASSERT_TRUE(waitForEvent());
    stayQuiet();
    EXPECT_EQ(events, std::vector<int>{FileNameChanged});
}

TEST_F(FolderWatchTest, StopClearsSuspensionAndEndsReports) {
    ASSERT_TRUE(start(/*suspended=*/true));
    write(path("SR_START.001"), "");
    watcher.stop();
    EXPECT_FALSE(watcher.suspended());
    stayQuiet();
    EXPECT_TRUE(events.empty()) << "a change from before the stop was reported";

    ASSERT_TRUE(start());
    write(path("SR_START.002"), "");
    ASSERT_TRUE(waitForEvent());
    watcher.stop();
    write(path("SR_START.003"), "");
    stayQuiet();
    EXPECT_EQ(events.size(), 1u);
}

TEST_F(FolderWatchTest, SubFoldersOnlyWhenAsked) {
    ASSERT_TRUE(QDir(tmp.path()).mkdir("sub"));
    write(path("old"), "x");

    // Not asked: a file in a sub-folder and a new sub-folder count for nothing; the change of
    // the top folder's own file that follows shows the event carries only its kinds.
    ASSERT_TRUE(start());
    write(path("sub/SR_START.001"), "");
    QDir(tmp.path()).mkdir("sub2");
    write(path("old"), "y", true);
    ASSERT_TRUE(waitForEvent());
    stayQuiet();
    EXPECT_EQ(events, std::vector<int>{SizeChanged | LastWriteChanged});

    // Asked: files in existing and in new sub-folders are reported.
    events.clear();
    ASSERT_TRUE(start(false, /*subTree=*/true));
    QFile::remove(QString::fromStdString(path("sub/SR_START.001")));
    ASSERT_TRUE(waitForEvent());
    EXPECT_EQ(events.back(), FileNameChanged);
    ASSERT_TRUE(QDir(tmp.path()).mkpath("sub3/deeper"));
    stayQuiet();
    write(path("sub3/deeper/SR_START.001"), "");
    ASSERT_TRUE(waitForEvent(2));
    EXPECT_EQ(events.back(), FileNameChanged);
}

}  // namespace
}  // namespace kalmar1::platform
