#include "tools/sim/DumpText.h"

#include "protocol/Frames.h"

namespace kalmar1::sim {

namespace {

std::string Digits(long long value, int width) {
    std::string s = std::to_string(value < 0 ? -value : value);
    if (s.size() > static_cast<std::size_t>(width)) return s.substr(s.size() - width);
    return std::string(static_cast<std::size_t>(width) - s.size(), '0') + s;
}

}  // namespace

std::string DumpLine(const std::string& type, int second, int index, long long cents,
                     long long quantity) {
    const char marker = cents < 0 && quantity < 0 ? '#'
                        : cents < 0               ? '!'
                        : quantity < 0            ? '"'
                                                  : ' ';
    return type + Digits(second, 2) + "00000000" + Digits(index, 2) + Digits(cents, 10) +
           Digits(quantity, 8) + marker;
}

std::string LongAnswerFrame(const std::string& data, char letter, bool dieBold) {
    std::string frame(1, protocol::STX);
    frame += "01" + Digits(static_cast<long long>(data.size() % 1000), 3) + "N" + data + letter;
    frame += protocol::ByteToHex(protocol::XorChecksum(frame), dieBold);
    frame += protocol::ETX;
    return frame;
}

}  // namespace kalmar1::sim
