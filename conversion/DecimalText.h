#pragma once

#include <string>
#include <string_view>

// Arithmetic on amounts written as decimal text ("2.5", "0.500"). Amounts stay text from the
// command file to the register command, so products and differences are computed digit by
// digit and never pass through binary floating point.
namespace kalmar1::conversion {

// True for text that reads as one plain number: blanks around, digits with at most one ".".
bool IsNumericText(std::string_view text);

// The number at the start of `text` (blanks skipped), as the leading digits and fraction;
// 0 when there is none. For comparisons and small whole values only.
double LeadingValue(std::string_view text);

// The number at the start of `text` rewritten without leading zeros and without trailing
// zeros in the fraction ("007.50" -> "7.5", "" -> "0").
std::string CanonicalNumber(std::string_view text);

// Exact product of two numbers, written as CanonicalNumber does.
std::string MultiplyNumbers(std::string_view a, std::string_view b);

// Exact a - b, or "0" when b is larger.
std::string SubtractNumbersAtLeastZero(std::string_view a, std::string_view b);

}  // namespace kalmar1::conversion
