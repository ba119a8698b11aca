/*
 * Records printed receipt lines cut to 40 columns, keeps them in order, and passes each one to an
 * optional sink.
 */
#include "tools/sim/PaperRoll.h"

#include "tools/sim/Command.h"

namespace kalmar1::sim {

void PaperRoll::print(std::string_view line) {
    std::string l(line.substr(0, kWidth));
    lines_.push_back(l);
    if (sink_) sink_(l);
}

void PaperRoll::printAmount(std::string_view text, long long cents) {
    const std::string amount = FormatCents(cents);
    // The text leaves at least one space before the amount. With a 6-character amount the text is
    // cut to 33 characters and padded to 34, so the line is 40 wide.
    std::string left(text.substr(0, kWidth - amount.size() - 1));
    left.resize(kWidth - amount.size(), ' ');
    print(left + amount);
}

void PaperRoll::printCentered(std::string_view text) {
    const std::string_view t = text.substr(0, kWidth);
    // A 30-character text gets 5 leading spaces.
    print(std::string((kWidth - t.size()) / 2, ' ') + std::string(t));
}

std::string PaperRoll::text() const {
    std::string out;
    for (const auto& l : lines_) {
        out += l;
        out += '\n';
    }
    return out;
}

}  // namespace kalmar1::sim
