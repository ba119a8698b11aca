#pragma once

// Frames of the register's wire protocol, shared by the driver and the virtual register.
// Pure: bytes in, bytes out.
//
// A request frame is STX "01" nnn "N" <command> <letter> <cc> ETX, where nnn is the command's
// length in three digits, letter the sequence letter "A".."Z" and cc the XOR of every byte
// from STX through the letter, as two upper-case hex digits (high digit first, or low digit
// first with the "DieBold" option). Answer frames have the same shape.
//
// What the byte stream from the register can do, and what the reader must survive:
//   - a reply split over several reads, or several replies in one read;
//   - an ACK glued in front of the answer frame;
//   - a NAK alone;
//   - an STX that is not followed by its ETX (the rest comes later, or never);
//   - a damaged checksum, or lower-case hex digits (never valid);
//   - garbage before the STX.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kalmar1::protocol {

inline constexpr char STX = 0x02;
inline constexpr char ETX = 0x03;
inline constexpr char ACK = 0x06;
inline constexpr char NAK = 0x15;

// The frame is built in a 100-byte area: 11 bytes of framing leave 89 for the command.
inline constexpr std::size_t kMaxCommandLength = 89;

// XOR of the byte codes.
unsigned char XorChecksum(std::string_view bytes);

// One nibble as an upper-case hex digit (10 and more become "A".."F").
char NibbleToHex(unsigned value);

// The checksum as two digits: high digit first, or low digit first when dieBold is set.
std::string ByteToHex(unsigned char value, bool dieBold);

// The value of two checksum digits read as the register writes them: a digit's value is its
// code - 55 above "9", else code - 48, so lower-case digits never match.
unsigned HexPairValue(char first, char second, bool dieBold);

// The whole frame for `command` with `letter`; nothing when the command is longer than 89
// characters (it cannot be framed and must not be sent).
std::optional<std::string> BuildFrame(std::string_view command, char letter, bool dieBold);

// The letter after `letter`; "Z" and anything outside "A".."Z" are followed by "A".
char NextSequenceLetter(char letter);

// A received buffer is a complete reply when it is exactly one NAK, or holds an ETX or an ACK.
bool IsCompleteReply(std::string_view buffer);

// The most a receive buffer keeps: far more than the longest frame (its length field has three
// digits), so that a peer streaming bytes without a frame end cannot grow the driver's memory.
inline constexpr std::size_t kMaxReceiveBytes = 64 * 1024;

// Appends `bytes` to a receive buffer that keeps at most kMaxReceiveBytes: past that the oldest
// bytes go, since they can no longer begin a frame that ends later. The buffer never grows past
// the cap, not even for a moment. True when bytes were dropped.
bool AppendReceived(std::string& buffer, std::string_view bytes);

enum class ReplyKind {
    AnswerFrame,  // holds STX and ETX: an answer frame, to be checked
    NoReply,      // empty, or text without ACK, STX or NAK-alone
    Refused,      // exactly one NAK
    AckOnly,      // exactly one ACK: the answer frame is still to come
    AnswerBegun,  // ACK with further text, or STX without ETX: the rest is awaited
};

// Classifies a complete reply, in the register protocol's order of tests.
ReplyKind ClassifyReply(std::string_view raw);

// An answer frame cut up. `payload` is the answer data followed by the sequence letter (the
// characters from STX + 7 up to ETX - 3); `letter` is the payload's last character.
struct AnswerFrame {
    std::string payload;
    char letter = 0;
    bool checksumValid = false;
};

// Cuts the first STX .. first ETX of `raw`. Nothing when there is no STX or no ETX, or the
// ETX stands before the STX, or the two are too close to hold a checksum.
std::optional<AnswerFrame> ParseAnswerFrame(std::string_view raw, bool dieBold);

}  // namespace kalmar1::protocol
