/*
 * Scripted faults are built in one of two ways: chained calls, where OnIndex or OnCommand chooses
 * what to match and one kind setter follows, or the command-line form read by ParseFaultSpec.
 * Every kind setter also resets times to its own default, so a Times call must come after it.
 */
#include "tools/sim/Options.h"

#include <charconv>
#include <vector>

namespace kalmar1::sim {

Fault Fault::OnIndex(int n) {
    Fault f;
    f.index = n;
    return f;
}

Fault Fault::OnCommand(std::string text, bool prefix) {
    Fault f;
    f.command = std::move(text);
    f.commandIsPrefix = prefix;
    return f;
}

// Resets times to 1; completionMs -1 means no completion notice follows.
Fault& Fault::ErrorAnswer(int number, int completionMs) {
    set(Kind::ErrorAnswer, 1);
    errorNumber = number;
    completionAfterMs = completionMs;
    return *this;
}

Fault& Fault::Delay(int ms) {
    set(Kind::Delay, 1);
    delayMs = ms;
    return *this;
}

Fault& Fault::Pending(int completionMs) {
    set(Kind::Pending, 1);
    // Pending keeps its completion delay in delayMs, the field Delay uses too.
    delayMs = completionMs;
    return *this;
}

namespace {

// True only for a whole non-negative decimal. On false, value may already be overwritten: "3a"
// writes 3 and "-3" writes -3.
bool ToInt(std::string_view text, int& value) {
    if (text.empty()) return false;
    const auto* end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && p == end && value >= 0;
}

// Empty pieces are kept: "a::b" gives "a", "", "b", and an empty text gives one empty piece, so
// parts[0] always exists.
std::vector<std::string_view> Split(std::string_view text, char sep) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const auto pos = text.find(sep, start);
        parts.push_back(text.substr(start, pos == std::string_view::npos ? pos : pos - start));
        if (pos == std::string_view::npos) break;
        start = pos + 1;
    }
    return parts;
}

}  // namespace

bool ParseFaultSpec(std::string_view spec, Fault& fault, std::string& error) {
    const auto at = spec.find('@');
    // The '@' must be followed by at least one character, which makes match.front() and
    // match.back() below valid.
    if (at == std::string_view::npos || at + 1 >= spec.size()) {
        error = "a fault needs @MATCH (a command text or #N)";
        return false;
    }
    std::string_view head = spec.substr(0, at);
    const std::string_view match = spec.substr(at + 1);
    Fault f;
    if (match.front() == '#') {
        // "#0" is refused because index 0 would mean any command.
        if (!ToInt(match.substr(1), f.index) || f.index < 1) {
            error = "bad command number in '" + std::string(match) + "'";
            return false;
        }
    } else if (match.back() == '*') {
        f.command = std::string(match.substr(0, match.size() - 1));
        f.commandIsPrefix = true;
    } else {
        f.command = std::string(match);
    }

    int times = 0;
    // The last 'x' is taken, and only a number after it counts: "nak:2x3@#1" gives times 3 and
    // head "nak:2".
    const auto x = head.rfind('x');
    if (x != std::string_view::npos && x + 1 < head.size() && ToInt(head.substr(x + 1), times)) {
        head = head.substr(0, x);
    } else {
        // ToInt may have left a partial number in times, for example 3 from "x3a"; the x then
        // stays part of the kind.
        times = 0;
    }
    const auto parts = Split(head, ':');
    const std::string_view kind = parts[0];
    auto arg = [&](std::size_t k, int& value) {
        return parts.size() > k && ToInt(parts[k], value);
    };
    int value = 0;
    if (kind == "nak") {
        int n = 1;
        // A bare "nak" means one NAK, while "nak:" with an empty count is refused.
        if (parts.size() > 1 && !arg(1, n)) {
            error = "nak takes a count";
            return false;
        }
        f.Nak(n);
    } else if (kind == "silence") {
        f.Silence();
    } else if (kind == "ack-only") {
        f.AckWithoutAnswer();
    } else if (kind == "close") {
        f.CloseConnection();
    } else if (kind == "badsum") {
        f.BadChecksumOnce();
    } else if (kind == "error") {
        if (!arg(1, value)) {
            error = "error takes an error number, e.g. error:104";
            return false;
        }
        int completion = -1;
        if (parts.size() > 2 && !arg(2, completion)) {
            error = "bad completion delay";
            return false;
        }
        f.ErrorAnswer(value, completion);
    } else if (kind == "delay") {
        if (!arg(1, value)) {
            error = "delay takes milliseconds, e.g. delay:5000";
            return false;
        }
        f.Delay(value);
    } else if (kind == "pending") {
        if (!arg(1, value)) {
            error = "pending takes milliseconds, e.g. pending:2000";
            return false;
        }
        f.Pending(value);
    } else {
        error = "unknown fault kind '" + std::string(kind) + "'";
        return false;
    }
    // With no xTIMES the setter's default stands. "nak:2x3" calls Nak(2), so times is 2, and the
    // suffix then raises it to 3.
    if (times > 0) f.times = times;
    // `fault` is written only on success.
    fault = f;
    return true;
}

}  // namespace kalmar1::sim
