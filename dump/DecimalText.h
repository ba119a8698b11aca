#pragma once

// Decimal numbers of the dump and totals files. Pure.

#include <string>
#include <string_view>

namespace kalmar1::dump {

// A number read the way the register's fixed fields are read: blanks are skipped anywhere, an
// optional sign, digits, an optional "." and more digits; reading stops at the first other
// character. Nothing readable gives 0.
struct DecimalNumber {
    bool negative = false;
    std::string digits;      // without leading zeros; empty for 0
    int fractionDigits = 0;  // how many of `digits` stand after the point
};
DecimalNumber ReadDecimalNumber(std::string_view text);

// `number` divided by 10^`shift`, rounded half away from zero to `decimals` places and written
// with `separator` between the whole and the decimal part ("0.00" style: at least one whole
// digit, no grouping). A value that rounds to zero carries no sign.
std::string FormatDecimal(const DecimalNumber& number, int shift, int decimals,
                          std::string_view separator);

// Both in one step.
std::string FormatScaled(std::string_view text, int shift, int decimals,
                         std::string_view separator);

}  // namespace kalmar1::dump
