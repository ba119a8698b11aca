/*
 * Does decimal arithmetic on the host's number text using digit strings, so products and
 * differences are exact. The only binary floating point is LeadingValue's double. Parse reads text
 * through protocol::ReadNumber into digits and a scale, the arithmetic works on those, and Format
 * writes the result back with trailing fractional zeros dropped.
 */
#include "conversion/DecimalText.h"

#include <algorithm>

#include "protocol/Numbers.h"

namespace kalmar1::conversion {
namespace {

// value = digits * 10^-scale; digits without leading zeros ("" for zero).
struct Decimal {
    std::string digits;
    std::size_t scale = 0;
};

Decimal Parse(std::string_view text) {
    const protocol::NumberText n = protocol::ReadNumber(text, protocol::kHostRules);
    Decimal d;
    d.digits = n.whole + n.fraction;
    d.scale = n.fraction.size();
    // Leading zeros go. Whole "007" with fraction "50" gives digits "00750" at scale 2, which
    // becomes "750". A zero leaves no digits at all.
    const std::size_t nonZero = d.digits.find_first_not_of('0');
    d.digits.erase(0, nonZero == std::string::npos ? d.digits.size() : nonZero);
    return d;
}

std::string Format(const Decimal& d) {
    std::string digits = d.digits;
    std::size_t scale = d.scale;
    // Trailing zeros of the fraction are dropped first, so "750" at scale 2 becomes "75" at scale
    // 1 and prints as "7.5".
    while (scale > 0 && !digits.empty() && digits.back() == '0') {
        digits.pop_back();
        --scale;
    }
    if (digits.empty()) return "0";
    // Pads so that at least one digit sits before the point. Digits "5" at scale 2 become "005",
    // which prints as "0.05".
    if (digits.size() <= scale) digits = std::string(scale - digits.size() + 1, '0') + digits;
    if (scale == 0) return digits;
    const std::size_t whole = digits.size() - scale;
    return digits.substr(0, whole) + "." + digits.substr(whole);
}

// Both widened to the same scale, returned as equally long digit strings.
void Align(Decimal& a, Decimal& b) {
    const std::size_t scale = std::max(a.scale, b.scale);
    a.digits.append(scale - a.scale, '0');
    b.digits.append(scale - b.scale, '0');
    a.scale = b.scale = scale;
    // Equal lengths let the subtraction compare the digit strings with < and get the numeric
    // order. For example, 1.5 and 12.25 become "0150" and "1225".
    const std::size_t width = std::max(a.digits.size(), b.digits.size());
    a.digits.insert(0, width - a.digits.size(), '0');
    b.digits.insert(0, width - b.digits.size(), '0');
}

}  // namespace

bool IsNumericText(std::string_view text) {
    return protocol::ReadNumber(text, protocol::kHostRules).plain();
}

double LeadingValue(std::string_view text) {
    const Decimal d = Parse(text);
    double value = 0;
    for (char c : d.digits) value = value * 10 + (c - '0');
    for (std::size_t i = 0; i < d.scale; ++i) value /= 10;
    return value;
}

std::string CanonicalNumber(std::string_view text) {
    return Format(Parse(text));
}

std::string MultiplyNumbers(std::string_view a, std::string_view b) {
    const Decimal x = Parse(a);
    const Decimal y = Parse(b);
    if (x.digits.empty() || y.digits.empty()) return "0";
    // Holds digit values 0 to 9, not characters, until they are turned into characters below. n+m
    // places are always enough for an n-digit times m-digit product.
    std::string product(x.digits.size() + y.digits.size(), 0);
    for (std::size_t i = x.digits.size(); i-- > 0;) {
        int carry = 0;
        for (std::size_t j = y.digits.size(); j-- > 0;) {
            const int sum = product[i + j + 1] + (x.digits[i] - '0') * (y.digits[j] - '0') + carry;
            product[i + j + 1] = static_cast<char>(sum % 10);
            carry = sum / 10;
        }
        product[i] = static_cast<char>(product[i] + carry);
    }
    for (char& c : product) c = static_cast<char>(c + '0');
    Decimal result;
    // 1.5 times 2 gives product "030" from digits "15" and "2". That is "30" at scale 1, which
    // Format prints as "3".
    result.scale = x.scale + y.scale;
    const std::size_t nonZero = product.find_first_not_of('0');
    result.digits = nonZero == std::string::npos ? "" : product.substr(nonZero);
    return Format(result);
}

std::string SubtractNumbersAtLeastZero(std::string_view a, std::string_view b) {
    Decimal x = Parse(a);
    Decimal y = Parse(b);
    Align(x, y);
    // A difference below zero is clamped to "0" instead of being computed.
    if (x.digits < y.digits) return "0";
    std::string diff = x.digits;
    int borrow = 0;
    for (std::size_t i = diff.size(); i-- > 0;) {
        int d = (x.digits[i] - '0') - (y.digits[i] - '0') - borrow;
        borrow = d < 0 ? 1 : 0;
        if (d < 0) d += 10;
        diff[i] = static_cast<char>('0' + d);
    }
    // 1.5 minus 0.25 aligns to "150" and "025" at scale 2, giving "125", which prints as "1.25".
    Decimal result;
    result.scale = x.scale;
    const std::size_t nonZero = diff.find_first_not_of('0');
    result.digits = nonZero == std::string::npos ? "" : diff.substr(nonZero);
    return Format(result);
}

}  // namespace kalmar1::conversion
