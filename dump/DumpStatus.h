#pragma once

// The dump status of the four station channels, as the window shows it next to each channel.
// "Dump" is the register's identification exchange: a channel whose identification has not
// succeeded yet is pending. Pure; the driver owns one of these and the window only reads it.

#include <array>
#include <string>

namespace kalmar1::dump {

inline constexpr const char* kDumpDoneText = "DUMP ESEGUITO";
inline constexpr const char* kDumpNotDoneText = "DUMP NON ESEGUITO";

struct DumpStatusState {
    std::array<bool, 4> pending{true, true, true, true};
    // What each channel's status field shows now.
    std::array<std::string, 4> shown{kDumpNotDoneText, kDumpNotDoneText, kDumpNotDoneText,
                                     kDumpNotDoneText};
};

// Channels are 1 to 4; any other number is ignored (and gives an empty text).
void MarkDumpDone(DumpStatusState& state, int channel);
// A failed identification: "DUMP NON ESEGUITO : NO RICEZIONE" for result -10, else the result
// in decimal after " : ".
void MarkDumpFailed(DumpStatusState& state, int channel, int result);
const std::string& DumpStatusText(const DumpStatusState& state, int channel);
// The texts as shown when the window is brought up from the tray: pending or done, no detail.
void RefreshDumpStatusTexts(DumpStatusState& state);

}  // namespace kalmar1::dump
