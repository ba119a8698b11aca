/*
 * Builds the text the virtual register sends back for table dumps: fixed-width dump lines and the
 * framed answer that carries any length of data.
 */
#include "tools/sim/DumpText.h"

#include "protocol/Frames.h"
#include "tools/sim/Command.h"

namespace kalmar1::sim {

namespace {

// The sign has a marker of its own.
std::string MagnitudeDigits(long long value, int width) {
    // Only the magnitude is written; the sign travels in the marker at the end of the line.
    return Digits(value < 0 ? -value : value, width);
}

}  // namespace

std::string DumpLine(const std::string& type, int second, int index, long long cents,
                     long long quantity) {
    // Example: cents -150 with quantity 2000 gives '!', and both negative gives '#'.
    const char marker = cents < 0 && quantity < 0 ? '#'
                        : cents < 0               ? '!'
                        : quantity < 0            ? '"'
                                                  : ' ';
    return type + MagnitudeDigits(second, 2) + "00000000" + MagnitudeDigits(index, 2) +
           MagnitudeDigits(cents, 10) + MagnitudeDigits(quantity, 8) + marker;
}

std::string LongAnswerFrame(const std::string& data, char letter, bool dieBold) {
    std::string frame(1, protocol::STX);
    // For 1234 bytes of data the length field reads "234".
    frame += "01" + Digits(static_cast<long long>(data.size() % 1000), 3) + "N" + data + letter;
    // The checksum covers everything built so far, STX and sequence letter included; dieBold picks
    // the digit order.
    frame += protocol::ByteToHex(protocol::XorChecksum(frame), dieBold);
    frame += protocol::ETX;
    return frame;
}

}  // namespace kalmar1::sim
