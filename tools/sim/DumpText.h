#pragma once

// The reading side of the virtual register on the wire: the fixed-position lines of its table
// dumps and the long answer frame that carries them. Pure.
//
// A dump line: record type (2), second number (2), eight characters the driver does not read
// (here "00000000"), index (2), amount in cents (10), quantity in thousandths or a VAT rate
// (8), and a sign marker: "!" negative amount, a double quote negative quantity, "#" both,
// " " neither. Digits that do not fit keep their lowest places.

#include <string>

namespace kalmar1::sim {

std::string DumpLine(const std::string& type, int second, int index, long long cents,
                     long long quantity);

// An answer frame for data of any length: the three length digits carry the length modulo
// 1000 (the driver does not read them).
std::string LongAnswerFrame(const std::string& data, char letter, bool dieBold);

}  // namespace kalmar1::sim
