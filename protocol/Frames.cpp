/*
 * Builds and takes apart the register's frames. BuildFrame seals header, command and letter with
 * XorChecksum written by ByteToHex. On the reading side, AppendReceived collects bytes,
 * IsCompleteReply decides when a reply is whole, ClassifyReply sorts it, and ParseAnswerFrame cuts
 * it and checks its digits through HexPairValue; both directions need the same dieBold.
 */
#include "protocol/Frames.h"

namespace kalmar1::protocol {

unsigned char XorChecksum(std::string_view bytes) {
    unsigned char x = 0;
    for (char c : bytes) x ^= static_cast<unsigned char>(c);
    return x;
}

char NibbleToHex(unsigned value) {
    value &= 0x0F;
    // Codes 48 + 0 and 55 + 10 are "0" and "A" in ASCII, so 0..9 give digits and 10..15 give
    // "A".."F".
    return static_cast<char>(value >= 10 ? 55 + value : 48 + value);
}

std::string ByteToHex(unsigned char value, bool dieBold) {
    const char high = NibbleToHex(value >> 4);
    const char low = NibbleToHex(value);
    return dieBold ? std::string{low, high} : std::string{high, low};
}

unsigned HexPairValue(char first, char second, bool dieBold) {
    auto digit = [](char c) {
        const int code = static_cast<unsigned char>(c);
        return code > '9' ? code - 55 : code - 48;
    };
    const int hi = dieBold ? digit(second) : digit(first);
    const int lo = dieBold ? digit(first) : digit(second);
    return static_cast<unsigned>(hi * 16 + lo);
}

std::optional<std::string> BuildFrame(std::string_view command, char letter, bool dieBold) {
    const std::size_t n = command.size();
    if (n > kMaxCommandLength) return std::nullopt;
    std::string frame;
    frame.reserve(n + 11);
    frame += STX;
    frame += "01";
    // n is at most 89 here, so the hundreds digit is always "0"; a two-character command gives
    // "002".
    frame += static_cast<char>('0' + n / 100);
    frame += static_cast<char>('0' + (n % 100) / 10);
    frame += static_cast<char>('0' + n % 10);
    frame += 'N';
    frame.append(command);
    frame += letter;
    // The checksum covers everything appended so far, STX through the letter, before its own
    // digits and ETX join.
    frame += ByteToHex(XorChecksum(frame), dieBold);
    frame += ETX;
    return frame;
}

char NextSequenceLetter(char letter) {
    if (letter < 'A' || letter >= 'Z') return 'A';
    return static_cast<char>(letter + 1);
}

bool IsCompleteReply(std::string_view buffer) {
    if (buffer.size() == 1 && buffer[0] == NAK) return true;
    return buffer.find(ETX) != std::string_view::npos || buffer.find(ACK) != std::string_view::npos;
}

bool AppendReceived(std::string& buffer, std::string_view bytes) {
    if (buffer.size() + bytes.size() <= kMaxReceiveBytes) {
        buffer.append(bytes);
        return false;
    }
    if (bytes.size() >= kMaxReceiveBytes) {
        buffer.assign(bytes.substr(bytes.size() - kMaxReceiveBytes));
    } else {
        // With the cap at 65536, a 60000-byte buffer receiving 10000 bytes loses its first 4464
        // before the append, so the string never holds more than the cap.
        buffer.erase(0, buffer.size() + bytes.size() - kMaxReceiveBytes);
        buffer.append(bytes);
    }
    return true;
}

ReplyKind ClassifyReply(std::string_view raw) {
    const bool hasStx = raw.find(STX) != std::string_view::npos;
    const bool hasEtx = raw.find(ETX) != std::string_view::npos;
    const bool hasAck = raw.find(ACK) != std::string_view::npos;
    if (hasStx && hasEtx) return ReplyKind::AnswerFrame;
    if (!hasAck && !hasStx) {
        if (raw.size() == 1 && raw[0] == NAK) return ReplyKind::Refused;
        return ReplyKind::NoReply;
    }
    if (raw.size() == 1 && raw[0] == ACK) return ReplyKind::AckOnly;
    return ReplyKind::AnswerBegun;
}

std::optional<AnswerFrame> ParseAnswerFrame(std::string_view raw, bool dieBold) {
    const std::size_t p = raw.find(STX);
    const std::size_t e = raw.find(ETX);
    // Only the first ETX counts: one standing before the STX rejects the text even if another
    // follows; e >= p + 3 keeps raw[e - 3] at or after the STX.
    if (p == std::string_view::npos || e == std::string_view::npos || e < p + 3) {
        return std::nullopt;
    }
    AnswerFrame frame;
    // Payload: from p + 7 through e - 3 (answer data and letter); empty when the frame is too
    // short to hold anything there.
    if (e >= p + 10) frame.payload = std::string(raw.substr(p + 7, e - p - 9));
    frame.letter = raw[e - 3];
    // Sums STX through the letter at e - 3, the same span BuildFrame seals.
    const unsigned sum = XorChecksum(raw.substr(p, e - 3 - p + 1));
    frame.checksumValid = sum == HexPairValue(raw[e - 2], raw[e - 1], dieBold);
    return frame;
}

}  // namespace kalmar1::protocol
