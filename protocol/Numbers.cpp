/*
 * Reads a sign, digits and one point under given NumberRules into a NumberText, which callers then
 * turn into a double with value() or a checked integer with WholeNumber.
 */
#include "protocol/Numbers.h"

#include <algorithm>

#include <charconv>
#include <cmath>

namespace kalmar1::protocol {

double NumberText::value() const {
    if (!hasDigits()) return 0;
    // Rebuilds the text for std::from_chars, which ignores the locale; ".5" becomes "0.5".
    std::string text = negative ? "-" : "";
    text += whole.empty() ? "0" : whole;
    if (!fraction.empty()) text += "." + fraction;
    double v = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), v);
    // An out-of-range text makes from_chars report an error, and the result is then 0.
    return error == std::errc() && std::isfinite(v) ? v : 0;
}

NumberText ReadNumber(std::string_view text, const NumberRules& rules) {
    const auto blank = [&rules](char c) { return rules.blanks.find(c) != std::string_view::npos; };
    NumberText n;
    std::size_t i = 0;
    while (i < text.size() && blank(text[i])) ++i;
    if (rules.sign && i < text.size() && (text[i] == '-' || text[i] == '+')) {
        n.negative = text[i] == '-';
        ++i;
    }
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (rules.blanksInside && blank(c)) continue;
        if (c >= '0' && c <= '9') {
            (n.point ? n.fraction : n.whole) += c;
        } else if (c == '.' && !n.point) {
            n.point = true;
        } else {
            // A second "." ends the number like any other character: "1.2.3" reads 1.2 and is not
            // complete.
            break;
        }
    }
    while (i < text.size() && blank(text[i])) ++i;
    n.complete = i == text.size();
    return n;
}

double LeadingNumber(std::string_view text) {
    return ReadNumber(text, kValueRules).value();
}

bool IsPlainNumber(std::string_view text) {
    return ReadNumber(text, kValueRules).plain();
}

std::optional<long long> WholeNumber(std::string_view text, const NumberRules& rules,
                                     std::size_t maxDigits) {
    const NumberText n = ReadNumber(text, rules);
    // A point rejects even "12."; 18 digits always fit a long long, and leading zeros count toward
    // the limit.
    if (!n.plain() || n.point || n.whole.empty() ||
        n.whole.size() > std::min<std::size_t>(maxDigits, 18))
        return std::nullopt;
    long long value = 0;
    for (const char c : n.whole) value = value * 10 + (c - '0');
    return n.negative ? -value : value;
}

}  // namespace kalmar1::protocol
