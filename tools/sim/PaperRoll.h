#pragma once

// The receipt roll: what a customer would see printed, one line at a time, 40 columns.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kalmar1::sim {

class PaperRoll {
public:
    static constexpr std::size_t kWidth = 40;

    void print(std::string_view line);
    // Text on the left, amount on the right of the same line.
    void printAmount(std::string_view text, long long cents);
    void printCentered(std::string_view text);
    void printRule() { print(std::string(kWidth, '-')); }

    const std::vector<std::string>& lines() const { return lines_; }
    // All lines, each ended by "\n".
    std::string text() const;
    void clear() { lines_.clear(); }

    // Called with every printed line (the command line writes them to a file).
    void setSink(std::function<void(const std::string&)> sink) { sink_ = std::move(sink); }

private:
    std::vector<std::string> lines_;
    std::function<void(const std::string&)> sink_;
};

}  // namespace kalmar1::sim
