/*
 * Tests the invoice's fixed-point helpers: parsing host text into a 32-bit integer scaled by a
 * power of ten, printing cents with a decimal comma, and rounding half to even for doubles and for
 * integer division. Each test is a table of inputs against exact expected results.
 */
#include <gtest/gtest.h>

#include "invoice/Amounts.h"

namespace kalmar1::invoice {
namespace {

using Status = ScaledNumber::Status;

// scale is the count of decimal digits kept, so "1.5" at scale 3 is read as 1500.
struct ScaledCase {
    const char* name;
    const char* text;
    int scale;
    Status status;
    std::int32_t value;
};

// Digits beyond the scale round half to even: at scale 0, "10.5" gives 10, "11.5" gives 12, and
// anything above the half rounds up. The range is checked after scaling: 2147484 × 1000 exceeds
// the largest 32-bit value, so that row is OutOfRange.
TEST(Amounts, ReadsHostNumbersExactly) {
    const ScaledCase cases[] = {
        {"whole cents", "610", 0, Status::Ok, 610},
        {"leading zeros and blanks", " 0061 ", 0, Status::Ok, 61},
        {"cents with a fraction round half to even down", "10.5", 0, Status::Ok, 10},
        {"cents with a fraction round half to even up", "11.5", 0, Status::Ok, 12},
        {"above the half rounds up", "10.5001", 0, Status::Ok, 11},
        {"quantity in thousandths", "1.5", 3, Status::Ok, 1500},
        {"quantity beyond three decimals", "0.0005", 3, Status::Ok, 0},
        {"quantity beyond three decimals, odd", "0.0015", 3, Status::Ok, 2},
        {"VAT percent to hundredths", "22", 2, Status::Ok, 2200},
        {"VAT with decimals", "22.5", 2, Status::Ok, 2250},
        {"point alone is no number", ".", 0, Status::NotNumeric, 0},
        {"fraction only", ".5", 2, Status::Ok, 50},
        {"sign", "-100", 0, Status::Ok, -100},
        {"empty", "", 0, Status::NotNumeric, 0},
        {"two points", "1.2.3", 0, Status::NotNumeric, 0},
        {"letters", "12A", 0, Status::NotNumeric, 0},
        {"exponent", "1e3", 0, Status::NotNumeric, 0},
        {"largest", "2147483647", 0, Status::Ok, 2147483647},
        {"one beyond", "2147483648", 0, Status::OutOfRange, 0},
        {"many digits", "99999999999999999999999", 0, Status::OutOfRange, 0},
        {"beyond once scaled", "2147484", 3, Status::OutOfRange, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ScaledNumber n = ParseScaled(c.text, c.scale);
        EXPECT_EQ(n.status, c.status);
        // The value is compared only on Ok, since a failed parse need not leave any particular
        // value.
        if (c.status == Status::Ok) {
            EXPECT_EQ(n.value, c.value);
        }
    }
}

// Output always has two decimals and a comma, with no thousands grouping. The minus sign leads the
// whole text, so -5 prints as "-0,05". Because the input is 64-bit, the lowest 32-bit value prints
// without overflow.
TEST(Amounts, CentsTexts) {
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "0,00"},
        {5, "0,05"},
        {50, "0,50"},
        {99, "0,99"},
        {100, "1,00"},
        {150, "1,50"},
        {1220, "12,20"},
        {123456, "1234,56"},
        {2200, "22,00"},
        {-5, "-0,05"},
        {-150, "-1,50"},
        {-123456, "-1234,56"},
        {2147483647, "21474836,47"},
        {-2147483648LL, "-21474836,48"},
    };
    for (const auto& [cents, text] : cases) EXPECT_EQ(CentsText(cents), text) << cents;
}

// The argument is cents as a double, rounded half to even to a whole cent: 12.5 becomes 12 and
// prints "0,12", while 13.5 becomes 14. A result that rounds to zero prints without a sign, and
// -254.6 rounds to -255.
TEST(Amounts, DoubleCentsTextsRoundToWholeCents) {
    EXPECT_EQ(DoubleCentsText(0.0), "0,00");
    EXPECT_EQ(DoubleCentsText(1000.0), "10,00");
    EXPECT_EQ(DoubleCentsText(819.672131), "8,20");
    EXPECT_EQ(DoubleCentsText(180.327868), "1,80");
    EXPECT_EQ(DoubleCentsText(12.5), "0,12");  // half to even
    EXPECT_EQ(DoubleCentsText(13.5), "0,14");
    EXPECT_EQ(DoubleCentsText(-0.4), "0,00");  // no "-0,00"
    EXPECT_EQ(DoubleCentsText(-254.6), "-2,55");
}

TEST(Amounts, DivisionRoundsHalfToEven) {
    EXPECT_EQ(DivideHalfEven(499500, 1000), 500);  // 3,33 x 1,5 = 4,995
    EXPECT_EQ(DivideHalfEven(498500, 1000), 498);
    EXPECT_EQ(DivideHalfEven(498501, 1000), 499);
    EXPECT_EQ(DivideHalfEven(-499500, 1000), -500);
    EXPECT_EQ(DivideHalfEven(-498500, 1000), -498);
    EXPECT_EQ(DivideHalfEven(1220 * 2000, 1000), 2440);
}

}  // namespace
}  // namespace kalmar1::invoice
