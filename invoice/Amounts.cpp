/*
 * Turns host decimal text into exact scaled integers and whole cents into texts with a decimal
 * comma, rounding half to even everywhere. ParseScaled works on the digit strings from
 * protocol::ReadNumber and never uses floating point. DivideHalfEven and RoundHalfEven apply the
 * same rounding to integer quotients and to doubles. DoubleCentsText chains RoundHalfEven, a range
 * clamp and CentsText.
 */
#include "invoice/Amounts.h"

#include <cmath>
#include <limits>

#include "protocol/Numbers.h"

namespace kalmar1::invoice {
ScaledNumber ParseScaled(std::string_view text, int scale) {
    ScaledNumber result;
    const protocol::NumberText number = protocol::ReadNumber(text, protocol::kValueRules);
    // Anything that ReadNumber does not report as plain keeps the default status, NotNumeric, with
    // value 0.
    if (!number.plain()) return result;
    const bool negative = number.negative;
    const std::string_view whole = number.whole;
    const std::string_view fraction = number.fraction;

    // Exact decimal arithmetic: the digits up to the scale make the value, the rest only
    // decide the rounding. Anything above this cap is out of range anyway.
    constexpr std::int64_t kCap = std::int64_t{1} << 40;
    std::int64_t value = 0;
    bool tooBig = false;
    // Once value is above 2^40, further digits only set tooBig. The test before each
    // multiplication keeps value * 10 well inside 64 bits.
    auto push = [&](char digit) {
        if (value > kCap) {
            tooBig = true;
            return;
        }
        value = value * 10 + (digit - '0');
    };
    for (char c : whole) push(c);
    // Fraction digits up to the scale are appended, padded with '0': "1.5" at scale 3 pushes 1, 5,
    // 0, 0 and gives 1500.
    for (int i = 0; i < scale; ++i) {
        push(static_cast<std::size_t>(i) < fraction.size() ? fraction[i] : '0');
    }
    const std::string_view rest = static_cast<std::size_t>(scale) < fraction.size()
                                      ? fraction.substr(static_cast<std::size_t>(scale))
                                      : std::string_view{};
    if (!rest.empty()) {
        // The digits beyond the scale decide the rounding. "2.5" at scale 0 has rest "5", an exact
        // half on an even 2, so it stays 2. "3.5" gives 4, "2.51" is above half and gives 3, and
        // "6.105" has rest "105" and stays 6.
        const bool aboveHalf =
            rest.front() > '5' ||
            (rest.front() == '5' && rest.find_first_not_of('0', 1) != std::string_view::npos);
        const bool exactHalf = rest.front() == '5' && !aboveHalf;
        if (aboveHalf || (exactHalf && value % 2 != 0)) ++value;
    }
    // The sign is applied after rounding, so negative values round symmetrically: "-2.5" gives -2.
    if (negative) value = -value;
    // On either failure the status is OutOfRange and the value stays 0.
    if (tooBig || value > std::numeric_limits<std::int32_t>::max() ||
        value < std::numeric_limits<std::int32_t>::min()) {
        result.status = ScaledNumber::Status::OutOfRange;
        return result;
    }
    result.status = ScaledNumber::Status::Ok;
    result.value = static_cast<std::int32_t>(value);
    return result;
}

std::int64_t DivideHalfEven(std::int64_t num, std::int64_t den) {
    // Moving the sign onto num keeps den positive, so the remainder test below compares magnitudes
    // only.
    if (den < 0) {
        num = -num;
        den = -den;
    }
    std::int64_t q = num / den;
    std::int64_t r = num % den;  // same sign as num
    const std::int64_t twice = 2 * (r < 0 ? -r : r);
    // 2502500/1000 gives q 2502 and r 500; twice r equals den and q is even, so the result is
    // 2502. -7/2 gives q -3 and r -1; this is an exact half on an odd q, so q moves away from zero
    // to -4.
    if (twice > den || (twice == den && q % 2 != 0)) q += (num < 0) ? -1 : 1;
    return q;
}

double RoundHalfEven(double value) {
    // nearbyint follows the current rounding mode, which is round-to-nearest-even unless
    // someone changed it; do it by hand to be independent of that.
    const double floor = std::floor(value);
    // floor is never above value, so diff lies in [0, 1). For -2.5, floor is -3 and diff 0.5;
    // fmod(-3, 2) is -1, not 0, so the result is -2.
    const double diff = value - floor;
    if (diff < 0.5) return floor;
    if (diff > 0.5) return floor + 1.0;
    return std::fmod(floor, 2.0) == 0.0 ? floor : floor + 1.0;
}

std::string CentsText(std::int64_t cents) {
    if (cents < 0) {
        // The magnitude of the lowest 64-bit value does not fit; amounts never come near it.
        const std::uint64_t magnitude = static_cast<std::uint64_t>(-(cents + 1)) + 1;
        std::string positive = std::to_string(magnitude / 100) + ",";
        const unsigned rest = static_cast<unsigned>(magnitude % 100);
        positive += static_cast<char>('0' + rest / 10);
        positive += static_cast<char>('0' + rest % 10);
        return "-" + positive;
    }
    // 5 gives "0," followed by the digits 0 and 5, which makes "0,05".
    std::string text = std::to_string(cents / 100) + ",";
    const int rest = static_cast<int>(cents % 100);
    text += static_cast<char>('0' + rest / 10);
    text += static_cast<char>('0' + rest % 10);
    return text;
}

std::string DoubleCentsText(double cents) {
    // NaN has no rounded value, so it is printed as zero.
    if (std::isnan(cents)) return "0,00";
    const double rounded = RoundHalfEven(cents);
    // 9.2e18 lies just below the int64 maximum of about 9.22e18, so every value that reaches the
    // cast fits, and infinities clamp to the limits.
    constexpr double kLimit = 9.2e18;
    if (rounded >= kLimit) return CentsText(std::numeric_limits<std::int64_t>::max());
    if (rounded <= -kLimit) return CentsText(std::numeric_limits<std::int64_t>::min());
    return CentsText(static_cast<std::int64_t>(rounded));
}

}  // namespace kalmar1::invoice
