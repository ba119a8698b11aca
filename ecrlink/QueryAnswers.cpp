/*
 * Turns answer payloads into model flags and texts by reading fixed 1-based positions through Mid,
 * so a short payload gives only the part that is there. Total values go through
 * protocol::ReadNumber and are written back without padding zeros; other fields are cut out and
 * stripped of separators.
 */
#include "ecrlink/QueryAnswers.h"

#include <initializer_list>

#include "protocol/Numbers.h"

namespace kalmar1::ecrlink {

namespace {

// Matches substrings anywhere in the text, so a short code such as "24" is found in any part of
// the answer. An empty list gives false.
bool ContainsAny(std::string_view text, std::initializer_list<std::string_view> parts) {
    for (std::string_view p : parts) {
        if (text.find(p) != std::string_view::npos) return true;
    }
    return false;
}

// Characters `from1` (counted from 1) onwards, at most `count`; empty past the end.
std::string_view Mid(std::string_view s, std::size_t from1, std::size_t count) {
    // A start of 0 gives empty rather than wrapping. substr clamps the count, so a short tail is
    // returned as it is.
    if (from1 == 0 || from1 > s.size()) return {};
    return s.substr(from1 - 1, count);
}

// A number the way the register's totals are read: blanks skipped, an optional sign, digits and
// one decimal point; anything else ends it. Written back without leading zeros.
std::string PlainNumber(std::string_view text, char decimalSeparator) {
    const protocol::NumberText n = protocol::ReadNumber(text, protocol::kAnswerRules);
    std::string digits = n.whole, fraction = n.fraction;
    const bool negative = n.negative;
    // Leading zeros go, with "0" left when nothing else remains. Trailing fraction zeros go too.
    // If ReadNumber splits a text into whole "000123", fraction "450" and negative, the result
    // with ',' is "-123,45".
    const std::size_t firstNonZero = digits.find_first_not_of('0');
    digits = firstNonZero == std::string::npos ? "0" : digits.substr(firstNonZero);
    const std::size_t lastNonZero = fraction.find_last_not_of('0');
    fraction = lastNonZero == std::string::npos ? "" : fraction.substr(0, lastNonZero + 1);
    std::string out = digits;
    if (!fraction.empty()) out += decimalSeparator + fraction;
    // Only an exact "0" loses its sign; "-0,5" keeps it.
    if (negative && out != "0") out.insert(out.begin(), '-');
    return out;
}

}  // namespace

void ApplyModelAnswer(EcrInfo& info, std::string_view modelAnswer) {
    // Group A is reassigned on every call, so a non-matching answer clears it. Group B is only
    // ever set.
    info.EcrModelGroupA = ContainsAny(modelAnswer, {"T2", "T3", "R8", "U1", "V6", "24"});
    if (info.EcrModelGroupA && ContainsAny(modelAnswer, {"24", "U1", "V6"})) {
        info.EcrModelGroupB = true;
    }
}

bool ReturnsEnabledFor(std::string_view featuresAnswer, std::string_view modelAnswer) {
    return !featuresAnswer.empty() && !ContainsAny(modelAnswer, {"R8", "T2"});
}

bool FirmwareFromAnswer(std::string_view answer, std::string& firmware) {
    const std::size_t k = answer.find("v.");
    if (k == std::string_view::npos) return false;
    // Starts 0-based at k+4, which skips "v." and two more characters. With "v." at index 3,
    // indexes 7 to 11 are taken. A short answer gives fewer characters, and still returns true.
    firmware = std::string(Mid(answer, k + 1 + 4, 5));
    return true;
}

std::string TotalValue(std::string_view answer, std::string_view prefix, char decimalSeparator) {
    if (answer.substr(0, prefix.size()) == prefix) {
        // For example, with prefix "1+", the 12 characters from the third position on are read as
        // the number.
        return PlainNumber(Mid(answer, prefix.size() + 1, 12), decimalSeparator);
    }
    // Without the prefix, an answer under two characters gives empty. Otherwise the first and last
    // characters go, along with every '.' and ','.
    if (answer.size() < 2) return {};
    std::string value;
    for (char c : answer.substr(1, answer.size() - 2)) {
        if (c != '.' && c != ',') value += c;
    }
    return value;
}

std::string StatusNumberText(std::string_view statusAnswer) {
    // Positions 10 to 13. Zeros become blanks only until the first other character: "0042" gives "
    // 42", while "0000" or a payload too short to reach these positions gives "0".
    std::string text(Mid(statusAnswer, 10, 4));
    for (char& c : text) {
        if (c != '0') break;
        c = ' ';
    }
    if (text.find_first_not_of(' ') == std::string::npos) return "0";
    return text;
}

std::string EcrDateText(std::string_view dateAnswer, bool compact) {
    const std::string date = std::string(Mid(dateAnswer, 2, 2)) +
                             std::string(Mid(dateAnswer, 5, 2)) +
                             std::string(Mid(dateAnswer, 10, 2));
    std::string time;
    // Positions 13 to 20 with every ':' dropped, joined to the three two-character fields from
    // positions 2, 5 and 10.
    for (char c : Mid(dateAnswer, 13, 8)) {
        if (c != ':') time += c;
    }
    if (compact) return "REDT,D" + date + ",T" + time + ";";
    return date + "/" + time;
}

}  // namespace kalmar1::ecrlink
