// Log lines as a terminal and the journal read them, and the one Windows-1252 codec.

#include <gtest/gtest.h>

#include "platform/MessageSink.h"
#include "platform/Windows1252.h"

namespace kalmar1::platform {
namespace {

TEST(LogLine, TerminalAndJournalForms) {
    struct Case {
        LogLevel level;
        bool journal;
        std::string text;
        std::string line;
    };
    const std::string stamp = "2024-05-01 10:00:00.123";
    const Case cases[] = {
        {LogLevel::Error, false, "E504", stamp + " error run: E504"},
        {LogLevel::Warning, false, "x", stamp + " warning run: x"},
        {LogLevel::Info, false, "x", stamp + " info run: x"},
        {LogLevel::Debug, false, "x", stamp + " debug run: x"},
        // Under the journal: the priority prefix and no stamp of our own.
        {LogLevel::Error, true, "x", "<3>run: x"},
        {LogLevel::Warning, true, "x", "<4>run: x"},
        {LogLevel::Info, true, "x", "<6>run: x"},
        {LogLevel::Debug, true, "x", "<7>run: x"},
        // The program's bytes reach the log as UTF-8, one event on one line.
        {LogLevel::Info, true, "Compatibilit\xE0 \x80",
         "<6>run: Compatibilit\xC3\xA0 \xE2\x82\xAC"},
        {LogLevel::Info, true, "two\r\nlines", "<6>run: two  lines"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatLogLine(c.level, "run", c.text, c.journal, stamp), c.line) << c.line;
    }
}

TEST(LogLine, JournalOnlyWhenStderrIsTheJournalStream) {
    ::unsetenv("JOURNAL_STREAM");
    EXPECT_FALSE(StderrIsJournal());
    // Inherited from a parent whose standard error was the journal, but ours is not it.
    ::setenv("JOURNAL_STREAM", "1:1", 1);
    EXPECT_FALSE(StderrIsJournal());
    ::unsetenv("JOURNAL_STREAM");
}

// What the log, the status and the metrics show: the program's Windows-1252 bytes turned into
// UTF-8, folder names that are UTF-8 already left as they are, in one text.
TEST(Windows1252, ToUtf8KeepsUtf8AndConvertsTheRest) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string utf8;
    };
    const Case cases[] = {
        {"plain ASCII", "program folder /var/lib/kalmar1", "program folder /var/lib/kalmar1"},
        {"Windows-1252 letters", "Compatibilit\xE0 \x80 Perch\xE9",
         "Compatibilit\xC3\xA0 \xE2\x82\xAC Perch\xC3\xA9"},
        {"a UTF-8 folder name", "/srv/caff\xC3\xA8", "/srv/caff\xC3\xA8"},
        {"UTF-8 of three and four bytes", "/srv/\xE2\x82\xAC/\xF0\x9F\x8D\x95",
         "/srv/\xE2\x82\xAC/\xF0\x9F\x8D\x95"},
        {"both in one line", "/srv/caff\xC3\xA8: E-20: Perch\xE9 \x80",
         "/srv/caff\xC3\xA8: E-20: Perch\xC3\xA9 \xE2\x82\xAC"},
        {"a lead byte at the end", "caff\xC3", "caff\xC3\x83"},
        {"a lead byte before ASCII", "\xC3x", "\xC3\x83x"},
        {"an overlong form", "\xC0\x80", "\xC3\x80\xE2\x82\xAC"},
        {"a surrogate", "\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xE2\x82\xAC"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", "\xC3\xB4\xC2\x90\xE2\x82\xAC\xE2\x82\xAC"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Windows1252ToUtf8(c.bytes), c.utf8) << c.name;
    }
}

TEST(Windows1252, AvailableInThisBuild) {
    EXPECT_TRUE(Windows1252Available());
}

// Every byte the host can write comes back as the same byte, the five unassigned ones too.
TEST(Windows1252, EveryByteSurvivesTheWayThereAndBack) {
    std::string all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    const QString text = FromWindows1252(all);
    ASSERT_EQ(text.size(), 256);
    EXPECT_EQ(ToWindows1252(text), all);
    EXPECT_EQ(text.at(0x80), QChar(0x20AC));
    EXPECT_EQ(text.at(0x81), QChar(0x0081));
    EXPECT_EQ(text.at(0x9F), QChar(0x0178));
    EXPECT_EQ(text.at(0xE0), QChar(0x00E0));
}

TEST(Windows1252, CharactersWithoutAByteBecomeQuestionMarks) {
    struct Case {
        QString text;
        std::string bytes;
    };
    const Case cases[] = {
        {QString::fromUtf8("ok \xE2\x9C\x93"), "ok ?"},                 // check mark
        {QString::fromUtf8("\xE4\xB8\xAD\x1A"), std::string("?\x1A")},  // a real SUB stays
        {QString::fromUtf8("\xF0\x9F\x98\x80!"), "?!"},                 // outside the BMP
        {QString::fromUtf8("\xE2\x82\xAC 10"), "\x80 10"},
    };
    for (const Case& c : cases) EXPECT_EQ(ToWindows1252(c.text), c.bytes) << c.text.toStdString();
}

}  // namespace
}  // namespace kalmar1::platform
