/*
 * Checks the decimal helpers that work on numbers held as text: products, differences floored at
 * zero, and the checks and normalising used when reading numeric text. The expected results show
 * no leading zeros and no trailing fractional zeros.
 */
#include <gtest/gtest.h>

#include "conversion/DecimalText.h"

namespace kalmar1::conversion {
namespace {

TEST(DecimalText, Products) {
    EXPECT_EQ(MultiplyNumbers("7.50", "4"), "30");
    EXPECT_EQ(MultiplyNumbers("1.5", "3"), "4.5");
    EXPECT_EQ(MultiplyNumbers("0.333", "3"), "0.999");
    EXPECT_EQ(MultiplyNumbers("2.5", "0.500"), "1.25");
    EXPECT_EQ(MultiplyNumbers("0", "3"), "0");
    // The exact 21-digit result is beyond what a double or a 64-bit integer could hold exactly.
    EXPECT_EQ(MultiplyNumbers("99999999999999999999", "10"), "999999999999999999990");
}

TEST(DecimalText, DifferencesNeverBelowZero) {
    EXPECT_EQ(SubtractNumbersAtLeastZero("20", "3"), "17");
    EXPECT_EQ(SubtractNumbersAtLeastZero("4.5", "0.50"), "4");
    EXPECT_EQ(SubtractNumbersAtLeastZero("10.05", "0.1"), "9.95");
    // A difference that would be negative gives 0.
    EXPECT_EQ(SubtractNumbersAtLeastZero("5", "9"), "0");
    EXPECT_EQ(SubtractNumbersAtLeastZero("5", "5.00"), "0");
}

TEST(DecimalText, ReadingNumbers) {
    EXPECT_TRUE(IsNumericText("12"));
    EXPECT_TRUE(IsNumericText(" 1.5 "));
    EXPECT_TRUE(IsNumericText(".5"));
    EXPECT_FALSE(IsNumericText(""));
    EXPECT_FALSE(IsNumericText("."));
    EXPECT_FALSE(IsNumericText("1.2.3"));
    EXPECT_FALSE(IsNumericText("1 2"));
    EXPECT_FALSE(IsNumericText("A1"));
    EXPECT_DOUBLE_EQ(LeadingValue("2.5x"), 2.5);
    // LeadingValue reads the number at the start of the text and gives 0 when there is none.
    EXPECT_DOUBLE_EQ(LeadingValue("abc"), 0);
    EXPECT_EQ(CanonicalNumber("007.50"), "7.5");
    EXPECT_EQ(CanonicalNumber("0123"), "123");
    EXPECT_EQ(CanonicalNumber("0000"), "0");
    EXPECT_EQ(CanonicalNumber(""), "0");
}

}  // namespace
}  // namespace kalmar1::conversion
