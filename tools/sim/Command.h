#pragma once

// A register command string cut into its parts, and the request frame that carries it.
// Pure: standard library only.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kalmar1::sim {

// "=R3/$2.5/*2/(PANE)" is prefix "=", letter 'R', number "3" and the modifiers "$" 2.5,
// "*" 2 and "(" PANE. "<</?s" has prefix "<<", no letter and the modifier "?" s.
// "=%-" has letter '%' and number "-": everything between the letter and the first "/".
struct Command {
    struct Modifier {
        char kind = 0;
        std::string value;
    };
    std::string text;
    std::string prefix;  // "=", "<<", ">>", ">" or ":="
    char letter = 0;     // 0 when the prefix is followed by "/" or nothing
    std::string number;
    std::vector<Modifier> modifiers;

    // The value of the first modifier of `kind`, or nothing.
    std::optional<std::string> modifier(char kind) const;
};

// Never fails: text the register cannot make sense of gives an empty prefix or no modifiers.
// A text modifier "/(" runs to the next ")" (or the end); a "/" directly followed by "/"
// is an empty modifier and is skipped.
Command ParseCommand(std::string_view text);

// A request frame as the register checks it: STX "01" nnn "N" command letter cc ETX, with nnn
// the command's length, letter "A".."Z" and cc the XOR of STX .. letter in the configured
// digit order.
struct RequestFrame {
    std::string command;
    char letter = 0;
};
// The frame's command and letter, or nothing when any part of it is wrong.
std::optional<RequestFrame> CheckRequestFrame(std::string_view frame, bool dieBold);

// Amounts, quantities and percentages of the command language ("2.5", "10", "0.333") as whole
// hundredths (cents) or thousandths; nothing when the text is not a plain decimal number.
std::optional<long long> ParseHundredths(std::string_view text);
std::optional<long long> ParseThousandths(std::string_view text);

// Cents as the paper shows them: "1234,56", "-0,50".
std::string FormatCents(long long cents);

// `value` as exactly `width` digits, zero-filled on the left: a negative value gives zeros, and
// one with more digits keeps its lowest `width` places ("0042", "12345" in 4 gives "2345").
void AppendDigits(std::string& out, long long value, int width);
std::string Digits(long long value, int width);

}  // namespace kalmar1::sim
