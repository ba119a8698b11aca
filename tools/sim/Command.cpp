/*
 * Serves the register simulator with independent helpers that share no state. ParseCommand splits
 * command text into prefix, letter, number and slash-separated modifiers. CheckRequestFrame checks
 * a framed request: STX, "01", a three-digit length, 'N', payload, letter, a two-character XOR
 * checksum and ETX, and returns the payload and letter. ParseHundredths and ParseThousandths turn
 * decimal text into scaled integers, while FormatCents and Digits write amounts back out.
 */
#include "tools/sim/Command.h"

#include "protocol/Frames.h"
#include "protocol/Numbers.h"

namespace kalmar1::sim {

// Returns the first modifier of that kind; later duplicates are never seen.
std::optional<std::string> Command::modifier(char kind) const {
    for (const auto& m : modifiers) {
        if (m.kind == kind) return m.value;
    }
    return std::nullopt;
}

// Text without a known prefix comes back with only `text` set. ">>" is tested before ">" so that
// it is not read as ">" with letter '>'. For example, "=K3/$5/(abc)x/Q" gives prefix "=", letter
// 'K', number "3" and the modifiers ('$',"5"), ('(',"abc") and ('Q',""); the "x" is dropped.
Command ParseCommand(std::string_view text) {
    Command c;
    c.text = std::string(text);
    std::size_t i = 0;
    if (text.starts_with(":=")) {
        c.prefix = ":=";
    } else if (text.starts_with("<<")) {
        c.prefix = "<<";
    } else if (text.starts_with(">>")) {
        c.prefix = ">>";
    } else if (text.starts_with(">")) {
        c.prefix = ">";
    } else if (text.starts_with("=")) {
        c.prefix = "=";
    } else {
        return c;
    }
    i = c.prefix.size();
    // The letter is the single character after the prefix. The number is everything up to the
    // first '/', and its digits are not checked.
    if (i < text.size() && text[i] != '/') c.letter = text[i++];
    while (i < text.size() && text[i] != '/') c.number += text[i++];
    while (i < text.size()) {
        // text[i] is "/"
        ++i;
        if (i >= text.size()) break;
        // Empty segments such as "//" are skipped, and a trailing '/' ends the loop.
        if (text[i] == '/') continue;
        Command::Modifier m;
        m.kind = text[i++];
        if (m.kind == '(') {
            const auto close = text.find(')', i);
            // When there is no ')', the value runs to the end of the text.
            const auto end = close == std::string_view::npos ? text.size() : close;
            m.value = std::string(text.substr(i, end - i));
            i = close == std::string_view::npos ? text.size() : close + 1;
            // Whatever follows the ")" up to the next "/" belongs to no modifier.
            while (i < text.size() && text[i] != '/') ++i;
        } else {
            while (i < text.size() && text[i] != '/') m.value += text[i++];
        }
        c.modifiers.push_back(std::move(m));
    }
    return c;
}

std::optional<RequestFrame> CheckRequestFrame(std::string_view frame, bool dieBold) {
    using namespace kalmar1::protocol;
    // Eleven bytes is the size with an empty payload, and it guarantees that indexes 1 to 6 exist
    // before they are read.
    if (frame.size() < 11 || frame.front() != STX || frame.back() != ETX) return std::nullopt;
    if (frame[1] != '0' || frame[2] != '1' || frame[6] != 'N') return std::nullopt;
    std::size_t n = 0;
    for (std::size_t k = 3; k < 6; ++k) {
        if (frame[k] < '0' || frame[k] > '9') return std::nullopt;
        n = n * 10 + static_cast<std::size_t>(frame[k] - '0');
    }
    // The total size must be n + 11. For example, a 3-byte payload needs exactly 14 bytes, with
    // the letter at 10, the checksum at 11–12 and ETX at 13.
    if (frame.size() != n + 11) return std::nullopt;
    const char letter = frame[n + 7];
    if (letter < 'A' || letter > 'Z') return std::nullopt;
    // The XOR covers everything from STX through the letter.
    const unsigned sum = XorChecksum(frame.substr(0, n + 8));
    if (HexPairValue(frame[n + 8], frame[n + 9], dieBold) != sum) return std::nullopt;
    // The value rule accepts some non-hex bytes; the register writes only "0".."9", "A".."F".
    if (ByteToHex(static_cast<unsigned char>(sum), dieBold) != frame.substr(n + 8, 2)) {
        return std::nullopt;
    }
    return RequestFrame{std::string(frame.substr(7, n)), letter};
}

namespace {

std::optional<long long> ParseScaled(std::string_view text, int decimals) {
    const protocol::NumberText number = protocol::ReadNumber(text, protocol::kCommandFieldRules);
    // Only a number() that is plain() is accepted.
    if (!number.plain()) return std::nullopt;
    const bool negative = number.negative;
    long long whole = 0;
    for (char ch : number.whole) {
        // Checking before the multiplication keeps whole*10 from overflowing, which caps the whole
        // part at about 13 digits.
        if (whole > 100000000000LL) return std::nullopt;
        whole = whole * 10 + (ch - '0');
    }
    long long fraction = 0;
    int fractionDigits = 0;
    bool roundUp = false;
    // Extra fraction digits are not summed: only the first digit beyond `decimals` decides a
    // half-up round, and later digits are ignored. For example, with 2 decimals, whole 1 and
    // fraction digits 235, fraction becomes 23, the 5 rounds it up, and the result is 124.
    for (char ch : number.fraction) {
        if (fractionDigits < decimals) {
            fraction = fraction * 10 + (ch - '0');
            ++fractionDigits;
        } else if (fractionDigits == decimals) {
            roundUp = ch >= '5';
            ++fractionDigits;
        }
    }
    // Short fractions are padded, so fraction digit 5 with 2 decimals becomes 50.
    for (int k = std::min(fractionDigits, decimals); k < decimals; ++k) fraction *= 10;
    long long scale = 1;
    for (int k = 0; k < decimals; ++k) scale *= 10;
    long long value = whole * scale + fraction + (roundUp ? 1 : 0);
    // The sign is applied after rounding, so rounding goes away from zero and the negated 1.235
    // case gives -124.
    return negative ? -value : value;
}

}  // namespace

std::optional<long long> ParseHundredths(std::string_view text) {
    return ParseScaled(text, 2);
}

std::optional<long long> ParseThousandths(std::string_view text) {
    return ParseScaled(text, 3);
}

// Writes a comma and always two cent digits. For example, -5 becomes "-0,05" and 123456 becomes
// "1234,56".
std::string FormatCents(long long cents) {
    const bool negative = cents < 0;
    const unsigned long long v =
        negative ? static_cast<unsigned long long>(-cents) : static_cast<unsigned long long>(cents);
    std::string out = negative ? "-" : "";
    out += std::to_string(v / 100);
    out += ',';
    out += static_cast<char>('0' + (v % 100) / 10);
    out += static_cast<char>('0' + v % 10);
    return out;
}

// Right-aligns the value in a zero-filled field of `width`; negative values are written as all
// zeros. Digits that do not fit are lost from the high end, so 12345 with width 3 appends "345". A
// width of 0 or less appends nothing.
void AppendDigits(std::string& out, long long value, int width) {
    if (width <= 0) return;
    unsigned long long v = value < 0 ? 0 : static_cast<unsigned long long>(value);
    const std::size_t first = out.size();
    out.append(static_cast<std::size_t>(width), '0');
    for (std::size_t at = out.size(); at > first && v != 0; v /= 10) {
        out[--at] = static_cast<char>('0' + v % 10);
    }
}

std::string Digits(long long value, int width) {
    std::string out;
    AppendDigits(out, value, width);
    return out;
}

}  // namespace kalmar1::sim
