/*
 * Tests how the dump module turns totals answers into pipe-separated records. Each case looks up a
 * counter in kTotalsCounters by its query string, then passes an answer payload and a decimal
 * separator to TotalsRecord. Other tests pin the order of the counter table, the zero records
 * written when a query fails, and the version line.
 */
#include <gtest/gtest.h>

#include "dump/TotalsRecords.h"

namespace kalmar1::dump {
namespace {

// Searches kTotalsCounters linearly. An unknown query throws, so a mistyped query fails the test
// instead of yielding a bad reference.
const TotalsCounter& Counter(const std::string& query) {
    for (const auto& c : kTotalsCounters) {
        if (query == c.query) return c;
    }
    throw std::runtime_error("no counter " + query);
}

// The name becomes the suffix of the generated test name, so it must stay a valid identifier with
// no blanks or punctuation.
struct TotalsCase {
    const char* name;
    const char* query;
    std::string payload;
    std::string separator;
    std::string record;
};

class TotalsRecordTest : public testing::TestWithParam<TotalsCase> {};

TEST_P(TotalsRecordTest, GivesTheRecord) {
    const TotalsCase& c = GetParam();
    EXPECT_EQ(TotalsRecord(Counter(c.query), c.payload, c.separator), c.record);
}

// The cases show the last two digits of an amount becoming decimals: "x1234567B" gives "12345.67".
// An empty payload or a bare letter still yields a zero record. A date with no blank after it
// keeps an empty time field after the trailing pipe.
INSTANTIATE_TEST_SUITE_P(
    Records, TotalsRecordTest,
    testing::Values(
        TotalsCase{"DailyTotalDigits", "<</?1", "x1234567B", ".", "1|TOT. FISCALE GIORN.|12345.67"},
        TotalsCase{"DailyTotalComma", "<</?1", "x1234567B", ",", "1|TOT. FISCALE GIORN.|12345,67"},
        TotalsCase{"GrandTotalWithPrefix", "<</?8", "8+000001234567C", ".",
                   "2|GRAN TOTALE|12345.67"},
        TotalsCase{"CancelledReceipts", "<</?k", "k+000000000250D", ".",
                   "12|TOT. ANN. SCONTR.|2.50"},
        TotalsCase{"ClosureCount", "<</?7", "7+0000000012E", ".", "83|NUM. CHIUS. GIORN.|12"},
        TotalsCase{"ReturnsZero", "<</?r", "r+000000000000F", ",", "11|TOT. RESI|0,00"},
        TotalsCase{"Credit", "<</?5", "5+000000000001G", ".", "28|TOT. CREDITO|0.01"},
        TotalsCase{"DateAndTime", "<</?d", "d05/12/2026 11:46:20H", ".",
                   "99|DATA_ORA|05/12/2026|11:46:20"},
        TotalsCase{"DateWithoutBlank", "<</?d", "d05/12/2026H", ".", "99|DATA_ORA|05/12/2026|"},
        TotalsCase{"EmptyPayload", "<</?1", "", ".", "1|TOT. FISCALE GIORN.|0.00"},
        TotalsCase{"OnlyTheLetter", "<</?7", "A", ".", "83|NUM. CHIUS. GIORN.|0"}),
    [](const testing::TestParamInfo<TotalsCase>& p) { return p.param.name; });

// Joins every query with a trailing blank, so the expected string ends in a space.
TEST(TotalsRecords, CountersInOrder) {
    std::string order;
    for (const auto& c : kTotalsCounters) order += std::string(c.query) + " ";
    EXPECT_EQ(order, "<</?8 <</?k <</?1 <</?7 <</?r <</?5 <</?d ");
}

// The grand total and date counters give an empty result on failure. The others give a zero: two
// decimals for amounts, a bare "0" for the closure count.
TEST(TotalsRecords, FailureRecords) {
    EXPECT_FALSE(TotalsFailureRecord(Counter("<</?8"), "."));
    EXPECT_EQ(TotalsFailureRecord(Counter("<</?k"), "."), "12|TOT. ANN. SCONTR.|0.00");
    EXPECT_EQ(TotalsFailureRecord(Counter("<</?1"), "."), "1|TOT. FISCALE GIORN.|0.00");
    EXPECT_EQ(TotalsFailureRecord(Counter("<</?7"), "."), "83|NUM. CHIUS. GIORN.|0");
    EXPECT_EQ(TotalsFailureRecord(Counter("<</?r"), "."), "11|TOT. RESI|0.00");
    EXPECT_EQ(TotalsFailureRecord(Counter("<</?5"), "."), "28|TOT. CREDITO|0.00");
    EXPECT_FALSE(TotalsFailureRecord(Counter("<</?d"), "."));
}

// A failed query writes its zero with the separator of every other value of the file: with a
// comma, "12345,67" and "0,00" rather than "0.00".
TEST(TotalsRecords, FailureRecordsUseTheFileSeparator) {
    EXPECT_EQ(TotalsFailureRecord(Counter("<</?k"), ","), "12|TOT. ANN. SCONTR.|0,00");
    EXPECT_EQ(TotalsFailureRecord(Counter("<</?5"), ","), "28|TOT. CREDITO|0,00");
    EXPECT_EQ(TotalsFailureRecord(Counter("<</?7"), ","), "83|NUM. CHIUS. GIORN.|0");
}

TEST(TotalsRecords, VersionLine) {
    EXPECT_EQ(TotalsVersionLine(1, 0, 1), "Versione 1.0.0.1");
    EXPECT_EQ(TotalsVersionLine(2, 13, 105), "Versione 2.13.0.105");
}

}  // namespace
}  // namespace kalmar1::dump
