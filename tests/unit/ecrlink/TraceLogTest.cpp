#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "ecrlink/LinkSettings.h"
#include "ecrlink/TraceLog.h"

namespace kalmar1::ecrlink {
namespace {

using platform::DateTime;

std::string ReadAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return "<missing>";
    return f.readAll().toStdString();
}

TEST(TraceTimestamp, HourPlusOneNotWrapped) {
    struct Case {
        const char* name;
        DateTime utc;
        const char* expected;
    };
    const Case cases[] = {
        {"example", {2026, 12, 5, 10, 46, 20, 123}, "20261205_114620.123 <--> "},
        {"half past eleven at night", {2026, 12, 5, 23, 30, 0, 0}, "20261205_243000.000 <--> "},
        {"midnight keeps the date", {2027, 1, 1, 0, 0, 9, 7}, "20270101_010009.007 <--> "},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatTraceTimestamp(c.utc), c.expected) << c.name;
}

TEST(TraceTimestamp, FileAndFolderNamesUseLocalTime) {
    const DateTime local{2026, 12, 5, 9, 7, 3, 999};
    EXPECT_EQ(TraceMonthFolderName(local), "TRACE_202612");
    EXPECT_EQ(TraceFileName(local), "TRACE_20261205_090703.TXT");
}

class TraceLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        settings.dataFolder = dir.path().toStdString();
        settings.trace = true;
    }
    QTemporaryDir dir;
    LinkSettings settings;
    // Local time in Italy is UTC + 1 in winter; the trace stamps use UTC.
    platform::FixedClock clock{{2026, 12, 5, 11, 46, 20, 500}, {2026, 12, 5, 10, 46, 20, 123}};
    TraceLog trace{settings, clock};
};

TEST_F(TraceLogTest, FileInTheMonthFolderWithRawControlBytes) {
    ASSERT_TRUE(trace.open());
    const QString expected = dir.path() + "/TRACE_202612/TRACE_20261205_114620.TXT";
    EXPECT_EQ(trace.path(), expected.toStdString());
    const std::string frame = std::string("\x02") + "01002N=KA48" + "\x03";
    trace.write(trace.FormatTraceTimestamp() + " -----> " + frame);
    trace.close();
    EXPECT_FALSE(trace.isOpen());
    EXPECT_EQ(ReadAll(expected),
              "20261205_114620.123 <-->  -----> \x02"
              "01002N=KA48\x03\r\n");
}

TEST_F(TraceLogTest, OptionOffWritesOnlyTheLinesThatIgnoreIt) {
    ASSERT_TRUE(trace.open());
    settings.trace = false;
    trace.write("not written");
    trace.writeIfOpen("written");
    trace.close();
    EXPECT_EQ(ReadAll(QString::fromStdString(trace.path())), "written\r\n");
    trace.write("closed");  // no file: nothing happens
}

TEST_F(TraceLogTest, SecondRunInTheSameSecondReplacesTheFile) {
    ASSERT_TRUE(trace.open());
    trace.write("first run, a long line");
    ASSERT_TRUE(trace.open());
    trace.write("second");
    trace.close();
    EXPECT_EQ(ReadAll(QString::fromStdString(trace.path())), "second\r\n");
}

TEST_F(TraceLogTest, MonthFolderThatCannotBeMadeSendsTheFileToTheDataFolder) {
    QFile blocker(dir.path() + "/TRACE_202612");  // a file where the folder should be
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    ASSERT_TRUE(trace.open());
    EXPECT_EQ(trace.path(), (dir.path() + "/TRACE_20261205_114620.TXT").toStdString());
}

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

TEST_F(TraceLogTest, KeepAliveTraceInAMissingFolderIsDropped) {
    settings.dataFolder = (dir.path() + "/missing/deeper").toStdString();
    settings.keepAlive = true;
    trace.setKeepAliveRun(true);
    trace.TraceKeepAliveError("dropped");
    EXPECT_FALSE(QDir(dir.path() + "/missing").exists());
}

}  // namespace
}  // namespace kalmar1::ecrlink
