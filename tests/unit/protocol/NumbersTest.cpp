/*
 * Checks the number readers, each driven by one NumberRules set. The sets differ in whether a sign
 * is accepted, which characters count as blanks, whether blanks may stand around or inside the
 * digits, and which character ends a number. ReadNumber splits text into sign, whole digits and
 * fraction digits and says whether all of it was used. LeadingNumber and IsPlainNumber read
 * doubles, and WholeNumber yields an integer of bounded length or nothing.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "protocol/Numbers.h"

namespace kalmar1::protocol {
namespace {

// Each reading in use, on the texts that tell them apart.
TEST(Numbers, EachReadingOnTheTextsThatTellThemApart) {
    // Each row holds its rule set by reference to one of the shared constants. whole and fraction
    // are the digit strings as read, with blanks removed, and complete says whether the whole text
    // was used.
    struct Row {
        const char* name;
        const NumberRules& rules;
        const char* text;
        bool negative;
        const char* whole;
        const char* fraction;
        bool complete;
    } rows[] = {
        {"value: blanks and tabs around", kValueRules, " \t12.50\t ", false, "12", "50", true},
        {"value: a sign", kValueRules, "-3", true, "3", "", true},
        {"value: a blank inside ends it", kValueRules, "1 2", false, "1", "", false},
        {"value: text after it", kValueRules, "42abc", false, "42", "", false},
        {"value: a second point ends it", kValueRules, "1.2.3", false, "1", "2", false},
        {"value: a point alone", kValueRules, ".", false, "", "", true},
        {"value: a sign, then a blank", kValueRules, "- 5", true, "", "", false},
        {"host: no sign", kHostRules, "-5", false, "", "", false},
        {"host: a tab is no blank", kHostRules, "5\t", false, "5", "", false},
        {"host: blanks around", kHostRules, "  007.50 ", false, "007", "50", true},
        {"record: blanks inside", kRecordRules, " - 1 234.5 0", true, "1234", "50", true},
        {"record: a CR is a blank", kRecordRules, "12\r3", false, "123", "", true},
        {"record: a sign only first", kRecordRules, "5-3", false, "5", "", false},
        {"answer: a CR ends it", kAnswerRules, "12\r3", false, "12", "", false},
        {"answer: a LF is a blank", kAnswerRules, "1\n2", false, "12", "", true},
        {"command field: no blanks at all", kCommandFieldRules, " 5", false, "", "", false},
        {"command field: nothing after", kCommandFieldRules, "5 ", false, "5", "", false},
        {"command field: a sign", kCommandFieldRules, "+5.25", false, "5", "25", true},
    };
    // Record rules skip blanks anywhere, so " - 1 234.5 0" reads as negative 1234 and fraction
    // "50". Command-field rules take no blank at all, and they accept '+' without setting
    // negative.
    for (const Row& r : rows) {
        const NumberText n = ReadNumber(r.text, r.rules);
        EXPECT_EQ(n.negative, r.negative) << r.name;
        EXPECT_EQ(n.whole, r.whole) << r.name;
        EXPECT_EQ(n.fraction, r.fraction) << r.name;
        EXPECT_EQ(n.complete, r.complete) << r.name;
    }
}

TEST(Numbers, LeadingNumberAndPlainNumber) {
    // 400 nines exceed the range of a double, which tops out near 1.8e308.
    const std::string huge(400, '9');
    struct Row {
        const char* text;
        double leading;
        bool plain;
    } rows[] = {
        {"  42abc", 42, false},
        {"0.5", 0.5, true},
        {"", 0, false},
        {"-3", -3, true},
        {"x1", 0, false},
        {"5.", 5, true},
        {".25", 0.25, true},
        {"+", 0, false},
        {" 7 ", 7, true},
        // Beyond a double: no number rather than infinity.
        {huge.c_str(), 0, true},
    };
    // LeadingNumber reads the number after leading blanks and ignores what follows, so "  42abc"
    // gives 42 though it is not plain. "5." and ".25" are plain, but a sign alone is neither.
    for (const Row& r : rows) {
        EXPECT_EQ(LeadingNumber(r.text), r.leading) << r.text;
        EXPECT_EQ(IsPlainNumber(r.text), r.plain) << r.text;
    }
}

// Whole numbers of the journal and the register's document numbers: anything but a whole number
// of the allowed length is no number, never 0.
TEST(Numbers, WholeNumberOrNothing) {
    // maxDigits counts digits, not the sign: "-34" fits in 4 and "12345" does not. Journal rules
    // accept a sign but no leading blank. Document rules accept blanks around the digits and
    // leading zeros, but no sign.
    const struct {
        const char* text;
        NumberRules rules;
        std::size_t maxDigits;
        std::optional<long long> value;
    } rows[] = {
        {"-34", kJournalRules, 4, -34},
        {"12", kJournalRules, 15, 12},
        {"", kJournalRules, 4, std::nullopt},
        {"0x", kJournalRules, 4, std::nullopt},
        {"1.5", kJournalRules, 4, std::nullopt},
        {" 3", kJournalRules, 4, std::nullopt},
        {"12345", kJournalRules, 4, std::nullopt},
        {" 0042 ", kDocumentRules, 9, 42},
        {"-42", kDocumentRules, 9, std::nullopt},
        {"  ", kDocumentRules, 9, std::nullopt},
        {"1234567890", kDocumentRules, 9, std::nullopt},
    };
    // A nullopt row only matches an empty optional, so a reader that returned 0 for bad text would
    // fail here.
    for (const auto& r : rows)
        EXPECT_EQ(WholeNumber(r.text, r.rules, r.maxDigits), r.value) << '"' << r.text << '"';
}

// A process whose locale writes decimals with a comma still reads "0.5" as a half.
TEST(Numbers, ValueIgnoresTheLocale) {
    // The name is copied into a string because the pointer setlocale returns may be overwritten by
    // the later calls.
    const std::string before = std::setlocale(LC_NUMERIC, nullptr);
    // Either locale writes decimals with a comma. If neither is installed the test is skipped, and
    // the locale is left as it was.
    if (std::setlocale(LC_NUMERIC, "it_IT.UTF-8") == nullptr &&
        std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) {
        GTEST_SKIP() << "no locale with a decimal comma is installed";
    }
    const double half = LeadingNumber("0.5");
    const double negative = LeadingNumber("-12.25");
    // The locale is restored before the checks, so a failing expectation cannot leave the process
    // in the comma locale.
    std::setlocale(LC_NUMERIC, before.c_str());
    EXPECT_EQ(half, 0.5);
    EXPECT_EQ(negative, -12.25);
}

}  // namespace
}  // namespace kalmar1::protocol
