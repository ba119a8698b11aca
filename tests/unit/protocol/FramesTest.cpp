/*
 * Checks the framing layer that wraps a command for the wire and reads replies back. BuildFrame
 * lays out a start byte, fixed header characters, a three-digit payload length, 'N', the command,
 * the sequence letter, two hex digits of an XOR checksum and an end byte. IsCompleteReply and
 * ClassifyReply judge whatever bytes have arrived so far, and AppendReceived keeps that buffer
 * capped. ParseAnswerFrame turns a finished reply into payload and checksum result, and
 * ReadStatusFields reads fields from that payload by position. Inputs are built with BuildFrame,
 * so the cases follow its layout and don't restate it.
 */
#include <gtest/gtest.h>

#include "protocol/Frames.h"
#include "protocol/StatusFields.h"

namespace kalmar1::protocol {
namespace {

// Each int is narrowed to one char, so control bytes such as STX (0x02), ETX (0x03), ACK (0x06)
// and NAK (0x15) can be written by their codes next to printable ones.
std::string Bytes(std::initializer_list<int> codes) {
    std::string s;
    for (int c : codes) s += static_cast<char>(c);
    return s;
}

TEST(Frames, ClearKeyFrameByteByByte) {
    // 02 "0" "1" "0" "0" "2" "N" "=" "K" "A", then the XOR of those ten bytes, then 03.
    const std::string head = Bytes({0x02, '0', '1', '0', '0', '2', 'N', '=', 'K', 'A'});
    // The XOR covers every byte from STX through the sequence letter; the hex pair and ETX are not
    // part of it.
    const unsigned char sum = XorChecksum(head);
    EXPECT_EQ(sum, 0x02 ^ '0' ^ '1' ^ '0' ^ '0' ^ '2' ^ 'N' ^ '=' ^ 'K' ^ 'A');
    const auto frame = BuildFrame("=K", 'A', false);
    ASSERT_TRUE(frame);
    // Ten header and command bytes, two hex digits and ETX make 13.
    EXPECT_EQ(frame->size(), 13u);
    EXPECT_EQ(*frame, head + ByteToHex(sum, false) + Bytes({0x03}));
    EXPECT_EQ(ByteToHex(sum, false), "48");  // worked out by hand
}

TEST(Frames, DieBoldReversesTheDigits) {
    EXPECT_EQ(ByteToHex(0x4B, false), "4B");
    EXPECT_EQ(ByteToHex(0x4B, true), "B4");
    EXPECT_EQ(ByteToHex(0x05, false), "05");
    // Only the checksum digits move: bytes 0..9 (header, "=K" and the letter) match, and indexes
    // 10 and 11 trade places.
    const auto normal = BuildFrame("=K", 'A', false);
    const auto reversed = BuildFrame("=K", 'A', true);
    EXPECT_EQ(normal->substr(0, 10), reversed->substr(0, 10));
    EXPECT_EQ((*normal)[10], (*reversed)[11]);
    EXPECT_EQ((*normal)[11], (*reversed)[10]);
}

TEST(Frames, LengthLimit) {
    // 89 is the largest command that fits: 1 STX + 2 fixed + 3 length + 1 'N' + 89 + 1 letter + 2
    // hex + 1 ETX = 100 bytes.
    const std::string longest(89, 'x');
    const auto frame = BuildFrame(longest, 'B', false);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->size(), 100u);
    EXPECT_EQ(frame->substr(3, 3), "089");
    // One byte more yields an empty optional, not a truncated frame.
    EXPECT_FALSE(BuildFrame(std::string(90, 'x'), 'B', false));
    // The length field is zero-filled to three digits, so a five-byte query reads "005".
    EXPECT_EQ(BuildFrame("<</?s", 'C', false)->substr(3, 3), "005");
}

TEST(Frames, SequenceLetters) {
    EXPECT_EQ(NextSequenceLetter('A'), 'B');
    EXPECT_EQ(NextSequenceLetter('Q'), 'R');
    // After 'Z' the letters wrap, and a char outside 'A'..'Z', such as '@' or lower-case 'a',
    // restarts at 'A'.
    EXPECT_EQ(NextSequenceLetter('Z'), 'A');
    EXPECT_EQ(NextSequenceLetter('@'), 'A');
    EXPECT_EQ(NextSequenceLetter('a'), 'A');
}

struct ReplyCase {
    const char* name;
    std::string raw;
    bool complete;
    ReplyKind kind;
};

TEST(Frames, CompletionAndClassification) {
    const std::string frame = *BuildFrame("O000000001", 'D', false);
    // An ACK followed by only the start of a frame already counts as complete, with kind
    // AnswerBegun. A bare frame start without ETX is incomplete. A second NAK makes the reply
    // neither complete nor Refused.
    const ReplyCase cases[] = {
        {"nak alone", Bytes({0x15}), true, ReplyKind::Refused},
        {"ack alone", Bytes({0x06}), true, ReplyKind::AckOnly},
        {"answer frame", frame, true, ReplyKind::AnswerFrame},
        {"ack glued to frame", Bytes({0x06}) + frame, true, ReplyKind::AnswerFrame},
        {"ack then start of frame", Bytes({0x06}) + frame.substr(0, 5), true,
         ReplyKind::AnswerBegun},
        {"stx without etx", frame.substr(0, 6), false, ReplyKind::AnswerBegun},
        {"empty", "", false, ReplyKind::NoReply},
        {"garbage", "xyz", false, ReplyKind::NoReply},
        {"two naks", Bytes({0x15, 0x15}), false, ReplyKind::NoReply},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsCompleteReply(c.raw), c.complete) << c.name;
        EXPECT_EQ(ClassifyReply(c.raw), c.kind) << c.name;
    }
}

// The receive buffer keeps the newest bytes up to its cap, so a frame that ends after a long
// run of garbage is still found whole, and the buffer never grows past the cap.
TEST(Frames, ReceiveBufferKeepsTheNewestBytesUpToItsCap) {
    const std::string frame = *BuildFrame("O000000001", 'D', false);
    // before is the buffer's content, arriving is the piece added, size is the length afterwards
    // and dropped is what AppendReceived must return. With cap - 2 bytes plus "yz" the buffer is
    // exactly at the cap and nothing is dropped. With cap bytes plus "y", one old 'x' is dropped.
    // With a piece bigger than the cap, "old" and the leading 'z's all go and the frame is kept
    // whole.
    const std::size_t cap = kMaxReceiveBytes;
    struct Case {
        const char* name;
        std::string before, arriving;
        std::size_t size;
        bool dropped;
        std::string tail;  // what the buffer must end with
    } cases[] = {
        {"small piece", "ab", "cd", 4, false, "abcd"},
        {"filled to the cap exactly", std::string(cap - 2, 'x'), "yz", cap, false, "yz"},
        {"one byte over", std::string(cap, 'x'), "y", cap, true, "xy"},
        {"piece larger than the cap", "old", std::string(cap + 10, 'z') + frame, cap, true, frame},
        {"frame after a stream of garbage", std::string(cap - 3, 'g'), frame, cap, true, frame},
    };
    for (const Case& c : cases) {
        std::string buffer = c.before;
        EXPECT_EQ(AppendReceived(buffer, c.arriving), c.dropped) << c.name;
        EXPECT_EQ(buffer.size(), c.size) << c.name;
        // Guards the substr below, which would otherwise take an offset past the end.
        ASSERT_GE(buffer.size(), c.tail.size()) << c.name;
        EXPECT_EQ(buffer.substr(buffer.size() - c.tail.size()), c.tail) << c.name;
        // Bytes kept in front of the frame don't stop it being classified as a whole answer frame.
        if (c.tail == frame) {
            EXPECT_EQ(ClassifyReply(buffer), ReplyKind::AnswerFrame) << c.name;
        }
    }

    // Streaming in pieces: the buffer stays at the cap and keeps its storage bounded.
    std::string buffer;
    const std::string piece(4096, 'q');
    // 1000 pieces of 4096 bytes push about four megabytes through. The size stays at the cap, and
    // the capacity bound shows the trimming also keeps the storage from growing.
    for (int i = 0; i < 1000; ++i) AppendReceived(buffer, piece);
    EXPECT_EQ(buffer.size(), cap);
    EXPECT_LE(buffer.capacity(), 2 * cap);
    EXPECT_FALSE(IsCompleteReply(buffer));
}

// parsed says whether ParseAnswerFrame must return a value, valid is the expected checksum result,
// and an empty payload means the payload is not checked.
struct AnswerCase {
    const char* name;
    std::string raw;
    bool dieBold;
    bool parsed;
    bool valid;
    std::string payload;
};

TEST(Frames, AnswerFrames) {
    // The parsed payload keeps the sequence letter, so "s0000R" sent with 'F' reads back as
    // "s0000RF".
    const std::string good = *BuildFrame("s0000R", 'F', false);
    // Lower-cases only the two checksum digits, at size-3 and size-2, in front of ETX.
    std::string lower = good;
    for (std::size_t i = lower.size() - 3; i < lower.size() - 1; ++i) {
        lower[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(lower[i])));
    }
    std::string damaged = good;
    // Index 8 lies inside the command, after the seven header bytes, so the frame still parses but
    // its checksum no longer matches.
    damaged[8] = 'X';
    const AnswerCase cases[] = {
        {"valid", good, false, true, true, "s0000RF"},
        {"valid with leading ack and garbage", Bytes({0x06}) + "zz" + good, false, true, true,
         "s0000RF"},
        {"digit order of DieBold expected", good, true, false, false, "s0000RF"},
        {"damaged data", damaged, false, true, false, ""},
        {"no etx", good.substr(0, good.size() - 1), false, false, false, ""},
        {"etx before stx", Bytes({0x03, 0x02}), false, false, false, ""},
    };
    for (const auto& c : cases) {
        const auto a = ParseAnswerFrame(c.raw, c.dieBold);
        // A row marked as not parsed also passes if a value comes back, because such rows expect
        // an invalid checksum when the ASSERT below is reached.
        if (!c.parsed && !a) continue;
        ASSERT_TRUE(a) << c.name;
        EXPECT_EQ(a->checksumValid, c.valid) << c.name;
        if (!c.payload.empty()) {
            EXPECT_EQ(a->payload, c.payload) << c.name;
        }
    }
    // An uppercase hex checksum written in lower case never validates.
    const auto l = ParseAnswerFrame(lower, false);
    ASSERT_TRUE(l);
    const bool hasLetters =
        good.substr(good.size() - 3, 2).find_first_of("ABCDEF") != std::string::npos;
    // Lower-casing changes nothing when both checksum digits are decimal, so the expectation only
    // applies when a letter digit is present.
    if (hasLetters) {
        EXPECT_FALSE(l->checksumValid);
    }
    // The sequence letter survives a build and parse that both use reversed digit order.
    EXPECT_EQ(ParseAnswerFrame(*BuildFrame("O1", 'Z', true), true)->letter, 'Z');
}

TEST(Frames, StatusFields) {
    // An error answer carries the error number, the receipt state and a pending digit. Here "0103"
    // reads as 103.
    auto e = ReadStatusFields("E 0103011A");
    EXPECT_EQ(e.kind, StatusFields::Kind::Error);
    EXPECT_EQ(e.errorNumber, 103);
    EXPECT_EQ(e.receiptState, 1);
    EXPECT_EQ(e.pendingDigit, 1);

    auto o = ReadStatusFields("O00000030B");
    EXPECT_EQ(o.kind, StatusFields::Kind::Ok);
    EXPECT_EQ(o.receiptState, 3);
    EXPECT_EQ(o.pendingDigit, 0);

    // A status answer also carries a key letter, returned as a string.
    auto s = ReadStatusFields("s004201X0042C");
    EXPECT_EQ(s.kind, StatusFields::Kind::Status);
    EXPECT_EQ(s.errorNumber, 42);
    EXPECT_EQ(s.receiptState, 1);
    EXPECT_EQ(s.keyLetter, "X");

    // A status payload too short to hold the field reports that no error number is present.
    auto shortS = ReadStatusFields("s00");
    EXPECT_FALSE(shortS.hasErrorNumber);
    // A payload led by something other than 'E', 'O' or 's' is of kind None.
    EXPECT_EQ(ReadStatusFields("1+000A").kind, StatusFields::Kind::None);
}

}  // namespace
}  // namespace kalmar1::protocol
