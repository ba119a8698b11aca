/*
 * Tests the trace log: stamps, folder names and file names built from a local time, and a TraceLog
 * that writes CR LF lines into a month folder under the data folder. The log also keeps a separate
 * keep-alive trace with a single backup, and it prunes old month folders. The fixture gives each
 * test a fresh temporary data folder, tracing switched on, and a fixed clock. Tests change the
 * settings after the log is built and expect the change to apply at the next call, so the log
 * reads them at each call. Several tests plant links or plain files where traces would go, and
 * check that nothing is written through them.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

#include "ecrlink/LinkSettings.h"
#include "ecrlink/TraceLog.h"
#include "tests/support/FixedClock.h"

namespace kalmar1::ecrlink {
namespace {

using platform::DateTime;
namespace fs = std::filesystem;

// Returns the file's bytes, or "<missing>" when it cannot be opened, so a missing file fails the
// comparison with a readable value.
std::string ReadAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return "<missing>";
    return f.readAll().toStdString();
}

// A stamp is year, month and day, an underscore, hours, minutes and seconds, then a dot,
// three-digit milliseconds and " <--> ". For example, 7 ms prints as 007 and 23:30 keeps its hour.
TEST(TraceTimestamp, LocalTimeAsTheClockTellsIt) {
    struct Case {
        const char* name;
        DateTime local;
        const char* expected;
    };
    const Case cases[] = {
        {"example", {2026, 12, 5, 11, 46, 20, 123}, "20261205_114620.123 <--> "},
        {"late evening keeps its hour", {2026, 12, 5, 23, 30, 0, 0}, "20261205_233000.000 <--> "},
        {"just after midnight", {2027, 1, 1, 0, 0, 9, 7}, "20270101_000009.007 <--> "},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatTraceTimestamp(c.local), c.expected) << c.name;
}

// The folder name keeps only year and month, and file names drop the milliseconds. A second
// argument n adds "_n" before the extension.
TEST(TraceTimestamp, FileAndFolderNamesUseLocalTime) {
    const DateTime local{2026, 12, 5, 9, 7, 3, 999};
    EXPECT_EQ(TraceMonthFolderName(local), "TRACE_202612");
    EXPECT_EQ(TraceFileName(local), "TRACE_20261205_090703.TXT");
    EXPECT_EQ(TraceFileName(local, 2), "TRACE_20261205_090703_2.TXT");
}

class TraceLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // An assertion in SetUp stops the test when the temporary folder could not be made.
        ASSERT_TRUE(dir.isValid());
        settings.dataFolder = dir.path().toStdString();
        settings.trace = true;
    }
    QTemporaryDir dir;
    LinkSettings settings;
    // Local time in Italy is UTC + 1 in winter; names and stamps use local time.
    platform::FixedClock clock{{2026, 12, 5, 11, 46, 20, 123}, {2026, 12, 5, 10, 46, 20, 123}};
    // Declared after settings and clock because members are built in declaration order, so both
    // exist when the log is built from them.
    TraceLog trace{settings, clock};
};

// The file is the data folder, then the month folder, then the file name. STX and ETX bytes are
// written as they are, and each line ends with CR LF.
TEST_F(TraceLogTest, FileInTheMonthFolderWithRawControlBytes) {
    ASSERT_TRUE(trace.open());
    const QString expected = dir.path() + "/TRACE_202612/TRACE_20261205_114620.TXT";
    EXPECT_EQ(trace.path(), expected.toStdString());
    const std::string frame = std::string("\x02") + "01002N=KA48" + "\x03";
    // The member stamp reads the fixture's clock. The doubled blank comes from the stamp's
    // trailing space plus the text's leading one.
    trace.write(trace.FormatTraceTimestamp() + " -----> " + frame);
    trace.close();
    EXPECT_FALSE(trace.isOpen());
    EXPECT_EQ(ReadAll(expected),
              "20261205_114620.123 <-->  -----> \x02"
              "01002N=KA48\x03\r\n");
}

// write checks the trace option at each call, so clearing it after open stops it. writeIfOpen
// writes whenever a file is open, whatever the option says.
TEST_F(TraceLogTest, OptionOffWritesOnlyTheLinesThatIgnoreIt) {
    ASSERT_TRUE(trace.open());
    settings.trace = false;
    trace.write("not written");
    trace.writeIfOpen("written");
    trace.close();
    EXPECT_EQ(ReadAll(QString::fromStdString(trace.path())), "written\r\n");
    // With no open file, write does nothing and creates no file.
    trace.write("closed");  // no file: nothing happens
}

// Opening again while a file is open moves on to a new file. Within one second the first name is
// bare and later ones take _2 and _3, and each file holds only its own run's line.
TEST_F(TraceLogTest, RunsInTheSameSecondGetFilesOfTheirOwn) {
    std::vector<std::string> paths;
    for (const char* run : {"first run", "second run", "third run"}) {
        ASSERT_TRUE(trace.open());
        trace.write(run);
        paths.push_back(trace.path());
    }
    trace.close();
    const std::string month = dir.path().toStdString() + "/TRACE_202612/";
    EXPECT_EQ(paths, (std::vector<std::string>{month + "TRACE_20261205_114620.TXT",
                                               month + "TRACE_20261205_114620_2.TXT",
                                               month + "TRACE_20261205_114620_3.TXT"}));
    EXPECT_EQ(ReadAll(QString::fromStdString(paths[0])), "first run\r\n");
    EXPECT_EQ(ReadAll(QString::fromStdString(paths[2])), "third run\r\n");
}

// Links planted where the traces go lead outside the data folder: nothing is written there.
TEST_F(TraceLogTest, PlantedLinksAreNeverWrittenThrough) {
    // The outside folder stands for any place outside the data folder; precious.txt must stay
    // unchanged.
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    const std::string out = outside.path().toStdString();
    const std::string data = dir.path().toStdString();
    const std::string precious = out + "/precious.txt";
    std::ofstream(precious) << "precious\n";

    // The month folder is a link: the file goes to the data folder itself.
    fs::create_symlink(out, data + "/TRACE_202612");
    // Open does not follow the linked month folder and puts the file straight into the data
    // folder.
    ASSERT_TRUE(trace.open());
    EXPECT_EQ(trace.path(), data + "/TRACE_20261205_114620.TXT");
    trace.write("line");
    trace.close();

    // The file's own name is a link: the next name is taken.
    fs::remove(data + "/TRACE_202612");
    fs::create_directory(data + "/TRACE_202612");
    // A link on the first name is treated like a taken name, so open moves on to the _2 suffix.
    fs::create_symlink(precious, data + "/TRACE_202612/TRACE_20261205_114620.TXT");
    ASSERT_TRUE(trace.open());
    EXPECT_EQ(trace.path(), data + "/TRACE_202612/TRACE_20261205_114620_2.TXT");
    trace.write("line");
    trace.close();

    // The keep-alive trace is a link: the line is dropped.
    fs::create_symlink(precious, data + "/TRACE_KEEPALIVE.TXT");
    // Both options and a marked run are set, so the line would be written if the file were not a
    // link.
    settings.keepAlive = true;
    trace.setKeepAliveRun(true);
    trace.TraceKeepAliveError("dropped");

    // The unchanged target and the lone name in the outside folder show that none of the three
    // links was written or created through.
    EXPECT_EQ(ReadAll(QString::fromStdString(precious)), "precious\n");
    std::vector<std::string> outsideNames;
    for (const auto& e : fs::directory_iterator(out)) outsideNames.push_back(e.path().filename());
    EXPECT_EQ(outsideNames, std::vector<std::string>{"precious.txt"});
}

// Rotation is checked before each write. A file at or above the limit is renamed with ".1" and the
// new line starts a fresh file.
TEST_F(TraceLogTest, KeepAliveTraceRotatesAtItsLimit) {
    const QString path = dir.path() + "/TRACE_KEEPALIVE.TXT";
    settings.keepAlive = true;
    settings.keepAliveTraceLimitBytes = 20;
    trace.setKeepAliveRun(true);
    trace.TraceKeepAliveError("0123456789");  // 12 bytes
    // 12 + 12 = 24 bytes reaches the limit of 20, so the next line rotates.
    trace.TraceKeepAliveError("abcdefghij");  // 24: the limit is reached
    trace.TraceKeepAliveError("third");
    EXPECT_EQ(ReadAll(path + ".1"), "0123456789\r\nabcdefghij\r\n");
    EXPECT_EQ(ReadAll(path), "third\r\n");
    // "third" plus this line make 7 + 22 = 29 bytes, over the limit, so "fifth" rotates again.
    trace.TraceKeepAliveError("0123456789ABCDEFGHIJ");
    trace.TraceKeepAliveError("fifth");
    // One backup only: the older one is replaced.
    EXPECT_EQ(ReadAll(path + ".1"), "third\r\n0123456789ABCDEFGHIJ\r\n");
    EXPECT_EQ(ReadAll(path), "fifth\r\n");
}

// Only folders named TRACE_ with a valid six-digit month, older than the kept span, are removed.
// Names of other lengths, invalid months, future months and other prefixes stay.
TEST_F(TraceLogTest, OldMonthFoldersArePrunedAtStart) {
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    const std::string data = dir.path().toStdString();
    for (const char* f : {"TRACE_202605", "TRACE_202606", "TRACE_202612", "TRACE_202701",
                          "TRACE_2026", "TRACE_202513", "TRACE_201901", "OTHER_201901"}) {
        fs::create_directory(data + "/" + f);
        std::ofstream(data + "/" + f + "/TRACE_x.TXT") << "x";
    }
    // A link inside a pruned folder goes without its target.
    fs::create_symlink(outside.path().toStdString(), data + "/TRACE_201901/link");
    std::ofstream(outside.path().toStdString() + "/kept.txt") << "kept";
    // A link or a file of a month name is not a trace folder.
    fs::create_symlink(outside.path().toStdString(), data + "/TRACE_201801");
    std::ofstream(data + "/TRACE_201802") << "host's";

    // A keep count of zero turns pruning off and removes nothing.
    settings.traceKeepMonths = 0;
    EXPECT_EQ(trace.PruneOldTraceFolders(), 0);
    settings.traceKeepMonths = 6;
    // The clock reads December 2026 and six months are kept, so June 2026 is the oldest kept
    // month. May 2026 and January 2019 go, which makes 2.
    EXPECT_EQ(trace.PruneOldTraceFolders(), 2);
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(data)) left.push_back(e.path().filename());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"OTHER_201901", "TRACE_201801", "TRACE_201802",
                                              "TRACE_202513", "TRACE_2026", "TRACE_202606",
                                              "TRACE_202612", "TRACE_202701"}));
    // The link inside a pruned folder is removed as a link; the folder it pointed to keeps its
    // file.
    EXPECT_TRUE(fs::exists(outside.path().toStdString() + "/kept.txt"));
}

// A plain file holding the month folder's name stops the folder from being made, and the trace
// falls back to the data folder.
TEST_F(TraceLogTest, MonthFolderThatCannotBeMadeSendsTheFileToTheDataFolder) {
    QFile blocker(dir.path() + "/TRACE_202612");  // a file where the folder should be
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    ASSERT_TRUE(trace.open());
    EXPECT_EQ(trace.path(), (dir.path() + "/TRACE_20261205_114620.TXT").toStdString());
}

// The line is written only during a marked run with both trace and keepAlive on. Each of the three
// off states drops its line, as the file's content shows.
TEST_F(TraceLogTest, KeepAliveTraceNeedsBothOptionsAndARun) {
    const QString path = dir.path() + "/TRACE_KEEPALIVE.TXT";
    settings.keepAlive = true;
    trace.TraceKeepAliveError("outside a run");
    EXPECT_FALSE(QFile::exists(path));
    trace.setKeepAliveRun(true);
    trace.TraceKeepAliveError("one");
    settings.trace = false;
    trace.TraceKeepAliveError("trace off");
    settings.trace = true;
    settings.keepAlive = false;
    trace.TraceKeepAliveError("keep-alive off");
    settings.keepAlive = true;
    trace.TraceKeepAliveError("two");
    EXPECT_EQ(ReadAll(path), "one\r\ntwo\r\n");
}

// Unlike the trace file, the keep-alive trace makes no folders. A missing data folder drops the
// line and leaves the disk untouched.
TEST_F(TraceLogTest, KeepAliveTraceInAMissingFolderIsDropped) {
    settings.dataFolder = (dir.path() + "/missing/deeper").toStdString();
    settings.keepAlive = true;
    trace.setKeepAliveRun(true);
    trace.TraceKeepAliveError("dropped");
    EXPECT_FALSE(QDir(dir.path() + "/missing").exists());
}

}  // namespace
}  // namespace kalmar1::ecrlink
