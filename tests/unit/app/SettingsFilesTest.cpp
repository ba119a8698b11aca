/*
 * Tests how the settings files are read and written. ReadSettingFields splits a file's text into
 * fields, the Apply functions load those fields into a Settings, and the Format functions write a
 * Settings back in the same field order. The options file is checked by a full round trip and by
 * single reading rules. The timer text is checked by the interval it gives. The settings table is
 * checked for its defaults, its options line numbers and its number rules. Valid is the address
 * check passed to the options functions.
 */
#include <gtest/gtest.h>

#include <set>

#include "app/Settings.h"
#include "app/SettingsTable.h"

namespace kalmar1::app {
namespace {

bool Valid(const std::string& a) {
    return a.find('.') != std::string::npos;
}

TEST(SettingsFiles, Fields) {
    struct Row {
        const char* name;
        std::string content;
        std::vector<std::string> fields;
    } rows[] = {
        {"crlf lines", "a\r\nb\r\n", {"a", "b"}},
        {"lf and cr", "a\nb\rc", {"a", "b", "c"}},
        {"comma splits", "1,2\r\n", {"1", "2"}},
        {"blanks trimmed", "  x  \r\n", {"x"}},
        {"quotes stripped, comma inside kept", "\"a,b\"\r\nc", {"a,b", "c"}},
        {"empty line is an empty field", "a\r\n\r\nb", {"a", "", "b"}},
        {"empty file", "", {}},
    };
    // CRLF, LF and CR each end a line, and commas split fields except inside quotes. An empty line
    // still yields an empty field, which keeps later fields in their positions; an empty file
    // yields none.
    for (const auto& r : rows) EXPECT_EQ(ReadSettingFields(r.content), r.fields) << r.name;
}

TEST(SettingsFiles, Channels) {
    struct Row {
        const char* content;
        std::array<bool, 4> enabled;
    } rows[] = {
        {"1010\r\n", {true, false, true, false}}, {"11\r\n", {true, true, true, true}},
        {"", {true, true, true, true}},           {"0000", {false, false, false, false}},
        {"1x1y", {true, false, true, false}},
    };
    // Each of the first four characters sets one channel, and only 1 counts as on, so "1x1y" turns
    // on the first and third channels. The rows with two characters and with none both turn all
    // four on.
    for (const auto& r : rows) {
        Settings s;
        // Starting from all off shows that the all-on result for the short rows comes from
        // ApplyChannelFile and not from a default.
        s.channelEnabled = {false, false, false, false};
        ApplyChannelFile(ReadSettingFields(r.content), s);
        EXPECT_EQ(s.channelEnabled, r.enabled) << r.content;
    }
    Settings s;
    s.channelEnabled = {false, true, false, true};
    // Writing gives one digit per channel followed by CRLF.
    EXPECT_EQ(FormatChannelFile(s), "0101\r\n");
}

TEST(SettingsFiles, OptionsRoundTrip) {
    Settings s;
    s.openReceiptPolicy = 1;
    s.link.trace = true;
    s.link.remoteIp = "192.168.1.30";
    s.link.connectionTimeoutIndex = 6;
    s.link.remotePort = 9100;
    s.inputNonFiscal = false;
    s.link.keepAlive = true;
    s.disableTotalsRead = true;
    s.fastMode = false;
    s.link.dieBold = true;
    s.payment.serviceAddress = "http://127.0.0.1:8080/api/Payment";
    s.payment.noPaymentReceipt = true;
    const std::string text = FormatOptionsFile(s, Valid);
    // Fields are read by position, so this order is the file's layout. The timeout index is
    // written as " 6" with a leading blank, flags are written as 0 or 1, and fastMode false is
    // written as S in the fifteenth field. The expected text has twenty fields.
    EXPECT_EQ(
        text,
        "1\r\n1\r\n1\r\n0\r\n192.168.1.30\r\n 6\r\n9100\r\n0\r\n1\r\n0\r\n0\r\n0\r\n1\r\n0\r\n"
        "S\r\n0\r\n1\r\n0\r\nhttp://127.0.0.1:8080/api/Payment\r\n1\r\n");
    Settings back;
    ApplyOptionsFile(ReadSettingFields(text), back, Valid);
    EXPECT_EQ(back.openReceiptPolicy, 1);
    EXPECT_TRUE(back.link.trace);
    EXPECT_EQ(back.link.remoteIp, "192.168.1.30");
    EXPECT_EQ(back.link.connectionTimeoutIndex, 6);
    // Index 6 reads back as 90 seconds, while the default index 1 gives 20, as the time-out 9 row
    // below checks.
    EXPECT_EQ(back.connectionTimeoutSeconds(), 90);
    EXPECT_EQ(back.link.remotePort, 9100);
    EXPECT_FALSE(back.inputNonFiscal);
    EXPECT_TRUE(back.link.keepAlive);
    EXPECT_TRUE(back.disableTotalsRead);
    EXPECT_FALSE(back.fastMode);
    EXPECT_TRUE(back.link.dieBold);
    EXPECT_EQ(back.payment.serviceAddress, "http://127.0.0.1:8080/api/Payment");
    EXPECT_TRUE(back.payment.noPaymentReceipt);
}

TEST(SettingsFiles, OptionsReadingRules) {
    struct Row {
        const char* name;
        std::string content;
        std::function<bool(const Settings&)> check;
    } rows[] = {
        {"policy above 2 reads 0", "3", [](const Settings& s) { return s.openReceiptPolicy == 0; }},
        {"empty policy reads 0", "\r\n",
         [](const Settings& s) { return s.openReceiptPolicy == 0; }},
        {"negative policy reads 0", "-1",
         [](const Settings& s) { return s.openReceiptPolicy == 0; }},
        {"time-out 9 keeps the default", "0\r\n1\r\n0\r\n0\r\n \r\n9",
         [](const Settings& s) {
             return s.link.connectionTimeoutIndex == 1 && s.connectionTimeoutSeconds() == 20;
         }},
        {"invalid address dropped", "0\r\n1\r\n0\r\n0\r\nnotanaddress",
         [](const Settings& s) { return s.link.remoteIp.empty(); }},
        {"port not numeric gives 23", "0\r\n1\r\n0\r\n0\r\n \r\n 1\r\nabc",
         [](const Settings& s) { return s.link.remotePort == 23; }},
        {"older file: later options keep defaults", "0\r\n1\r\n1",
         [](const Settings& s) {
             // With only three fields present, every later option, including the payment service
             // address, keeps its default.
             return s.link.trace && s.inputNonFiscal && s.fastMode && !s.link.dieBold &&
                    s.payment.serviceAddress == payment::kDefaultServiceAddress;
         }},
        {"slow mode only for S or anything not F",
         std::string(14 * 3, ' ')
             .replace(0, 0,
                      "0\r\n1\r\n0\r\n0\r\n \r\n 1\r\n23\r\n1\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\nS"),
         [](const Settings& s) { return !s.fastMode; }},
        {"numeric options: 2 counts as on",
         "0\r\n1\r\n0\r\n0\r\n \r\n 1\r\n23\r\n1\r\n0\r\n0\r\n0\r\n0\r\n2\r\n2",
         [](const Settings& s) { return s.disableTotalsRead && s.noCloseButton; }},
        {"flag options: only 1 counts", "0\r\n1\r\n2",
         [](const Settings& s) { return !s.link.trace; }},
        // Blanks around a value never count, inside quotes neither.
        {"flag options: a quoted 1 with blanks counts",
         "0\r\n1\r\n\" 1 \"\r\n0\r\n \r\n 1\r\n23\r\n\" 1\"",
         [](const Settings& s) { return s.link.trace && s.inputNonFiscal; }},
    };
    // Each row starts from a default Settings. The slow-mode row puts its fields in front of 42
    // blanks, so its last field reads S only because blanks around a value are trimmed.
    for (const auto& r : rows) {
        Settings s;
        ApplyOptionsFile(ReadSettingFields(r.content), s, Valid);
        EXPECT_TRUE(r.check(s)) << r.name;
    }
}

TEST(SettingsFiles, EmptyAddressKeepsLinePositions) {
    Settings s;
    const auto fields = ReadSettingFields(FormatOptionsFile(s, Valid));
    // The default address is empty, yet it still takes its own line. That keeps the file at 20
    // fields, with the timeout at index 5 as "1". Clearing the payment service address gives one
    // field fewer.
    ASSERT_EQ(fields.size(), 20u);
    EXPECT_EQ(fields[4], "");
    EXPECT_EQ(fields[5], "1");
    Settings noUrl;
    noUrl.payment.serviceAddress.clear();
    EXPECT_EQ(ReadSettingFields(FormatOptionsFile(noUrl, Valid)).size(), 19u);
}

TEST(SettingsFiles, TimerValues) {
    struct Row {
        const char* text;
        int ms;
        const char* shown;
    } rows[] = {
        {"5", 5000, "5"},
        {"75", 60000, "60"},
        {"250", 250, "250"},
        {"90000", 60000, "60000"},
        {"0", 1000, "1"},
        {"", 1000, "1"},
        {"-4", 1000, "1"},
        {"0.5", 500, "0.5"},
        {"100", 100, "100"},
        // Never below the floor: a tiny value would poll in a busy loop.
        {"0.0001", 100, "0.1"},
        {"0.05", 100, "0.1"},
        {"0.1", 100, "0.1"},
        {"0.15", 150, "0.15"},
    };
    // Small whole numbers are seconds: 5 gives 5000 ms, and 75 is capped to 60 seconds. 100 and
    // 250 are read as milliseconds, and 90000 is capped to 60000. Zero, negative or empty text
    // gives one second. Fractions are seconds, so 0.5 is 500 ms, and anything below 0.1 s is
    // raised to 100 ms.
    for (const auto& r : rows) {
        const TimerValue t = CorrectTimerValue(r.text);
        EXPECT_EQ(t.intervalMs, r.ms) << r.text;
        EXPECT_EQ(t.shown, r.shown) << r.text;
    }
}

// The timer field and the control command: the same interval as at start-up, but
// milliseconds keep the text as entered.
TEST(SettingsFiles, EnteredTimerValues) {
    struct Row {
        const char* entered;
        int ms;
        const char* text;  // the field and KMTIMER1.TXT afterwards
        bool store, notAllowed;
    } rows[] = {
        {"5", 5000, "5", true, false},          {"75", 60000, "60", true, false},
        {"90000", 60000, "90000", true, false}, {"0.0001", 100, "0.1", true, false},
        {"0", 1000, "0", false, true},          {"abc", 1000, "abc", false, true},
        {"-3", 1000, "-3", false, false},
    };
    // Unlike start-up reading, 90000 keeps its text as entered although its interval is capped. 0
    // and abc are flagged as not allowed and are not stored. -3 is neither stored nor flagged. All
    // three fall back to 1000 ms.
    for (const auto& r : rows) {
        const TimerEntry e = EnteredTimerValue(r.entered);
        EXPECT_EQ(e.intervalMs, r.ms) << r.entered;
        EXPECT_EQ(e.text, r.text) << r.entered;
        EXPECT_EQ(e.store, r.store) << r.entered;
        EXPECT_EQ(e.notAllowed, r.notAllowed) << r.entered;
        // Whatever is stored reads back at start-up as the same interval.
        if (r.store) {
            EXPECT_EQ(CorrectTimerValue(e.text).intervalMs, r.ms) << r.entered;
        }
    }
}

// The table is the one declaration of each setting: a default Settings must hold the table's
// defaults, and KMCHKSCO.TXT's lines must follow one another in the table.
TEST(SettingsTable, DefaultsAndLines) {
    const Settings defaults;
    std::set<std::string> names;
    int nextLine = 1;
    for (const Setting& setting : SettingsTable()) {
        EXPECT_TRUE(names.insert(setting.name).second) << "twice: " << setting.name;
        // A setting must have exactly one of flag, number or text, unless its reading is Ignored,
        // in which case it has none.
        const int accessors =
            (setting.flag ? 1 : 0) + (setting.number ? 1 : 0) + (setting.text ? 1 : 0);
        EXPECT_EQ(accessors, setting.reading == Reading::Ignored ? 0 : 1) << setting.name;
        // Writing the default Settings through each row must give that row's defaultText. This
        // ties the member defaults of Settings to the table.
        EXPECT_EQ(setting.write(defaults, Valid), setting.defaultText) << setting.name;
        if (setting.control != Control::None) {
            EXPECT_STRNE(setting.objectName, "") << setting.name;
        }
        if (setting.file == StoredIn::Options) {
            // Options rows must be numbered 1, 2, 3 and so on in table order with no gap. Ending
            // at 21 means exactly 20 of them, matching the 20 fields of the options file.
            EXPECT_EQ(setting.line, nextLine++) << setting.name;
        }
    }
    EXPECT_EQ(nextLine, 21);
}

// A number as the file, a field or the control socket gives it, read by its setting's rule.
TEST(SettingsTable, NumberReading) {
    struct Row {
        const char* setting;
        const char* value;
        bool taken;
        int number;
    } rows[] = {
        {"policy", "1", true, 1},     {"policy", "1abc", true, 1},  {"policy", "3", true, 0},
        {"policy", "2.5", true, 0},   {"policy", "-1", true, 0},    {"policy", "", true, 0},
        {"timeout", " 6", true, 6},   {"timeout", "7", false, 0},   {"timeout", "1x", false, 0},
        {"timeout", "6.5", false, 0}, {"port", "9100", true, 9100}, {"port", "65536", true, 23},
        {"port", "abc", true, 23},    {"port", "", true, 23},       {"port", " 80 ", true, 80},
        {"port", "-1", true, 23},
    };
    for (const auto& r : rows) {
        int n = 0;
        // FindSetting's result is used without a check, so each name in the rows must exist in the
        // table. policy reads 1abc as 1 but 2.5, 3 and -1 as 0. timeout accepts " 6" but refuses
        // 7, 1x and 6.5. port gives 23 for empty, non-numeric, negative or over-65535 text.
        const bool taken = FindSetting(r.setting)->readNumber(r.value, n);
        EXPECT_EQ(taken, r.taken) << r.setting << " " << r.value;
        if (taken) {
            EXPECT_EQ(n, r.number) << r.setting << " " << r.value;
        }
    }
}

}  // namespace
}  // namespace kalmar1::app
