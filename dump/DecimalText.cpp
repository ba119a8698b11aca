/*
 * Reads a register number into a digit string with a count of fraction digits, then rescales and
 * rounds it as text, so no value passes through floating point. protocol::ReadNumber does the
 * parsing, FormatDecimal the shifting, rounding and layout, and FormatScaled chains the two.
 */
#include "dump/DecimalText.h"

#include "protocol/Numbers.h"

namespace kalmar1::dump {

namespace {

// Adds one to a string of decimal digits.
void Increment(std::string& digits) {
    // Carries from the right: "199" gives "200", "99" gives "100", and an empty string gives "1".
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        if (*it != '9') {
            ++*it;
            return;
        }
        *it = '0';
    }
    digits.insert(digits.begin(), '1');
}

}  // namespace

DecimalNumber ReadDecimalNumber(std::string_view text) {
    const protocol::NumberText read = protocol::ReadNumber(text, protocol::kRecordRules);
    DecimalNumber n;
    n.negative = read.negative;
    n.digits = read.whole + read.fraction;
    n.fractionDigits = static_cast<int>(read.fraction.size());
    // Leading zeros of the whole part carry nothing.
    std::size_t lead = 0;
    while (lead + n.fractionDigits < n.digits.size() && n.digits[lead] == '0') ++lead;
    n.digits.erase(0, lead);
    return n;
}

std::string FormatDecimal(const DecimalNumber& number, int shift, int decimals,
                          std::string_view separator) {
    // The value is digits x 10^-(fractionDigits + shift); bring it to `decimals` places.
    std::string digits = number.digits;
    // Example: digits "12345", 1 fraction digit, shift 2, 2 decimals: scale 3, one digit dropped,
    // and since it is '5' the rest "1234" rounds up to "1235", which is written "12.35".
    const int scale = number.fractionDigits + shift;
    if (scale <= decimals) {
        digits.append(static_cast<std::size_t>(decimals - scale), '0');
    } else {
        const auto drop = static_cast<std::size_t>(scale - decimals);
        bool roundUp = false;
        if (drop <= digits.size()) {
            roundUp = digits[digits.size() - drop] >= '5';
            digits.erase(digits.size() - drop);
        } else {
            digits.clear();
        }
        if (roundUp) Increment(digits);
    }
    const auto width = static_cast<std::size_t>(decimals) + 1;
    // Padding to decimals + 1 digits leaves at least one whole digit: "5" with 2 decimals becomes
    // "005", written "0.05".
    if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
    const bool zero = digits.find_first_not_of('0') == std::string::npos;

    std::string out;
    if (number.negative && !zero) out += '-';
    out.append(digits, 0, digits.size() - static_cast<std::size_t>(decimals));
    if (decimals > 0) {
        out += separator;
        out.append(digits, digits.size() - static_cast<std::size_t>(decimals), std::string::npos);
    }
    return out;
}

std::string FormatScaled(std::string_view text, int shift, int decimals,
                         std::string_view separator) {
    return FormatDecimal(ReadDecimalNumber(text), shift, decimals, separator);
}

}  // namespace kalmar1::dump
