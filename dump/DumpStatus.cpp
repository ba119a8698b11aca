/*
 * Keeps each channel's pending flag and shown text in step, mapping channels 1 to 4 onto slots 0
 * to 3. A refresh rebuilds every text from its flag alone, which drops the detail of a failure.
 */
#include "dump/DumpStatus.h"

namespace kalmar1::dump {

namespace {

bool Valid(int channel) {
    return channel >= 1 && channel <= 4;
}

}  // namespace

void MarkDumpDone(DumpStatusState& state, int channel) {
    if (!Valid(channel)) return;
    state.pending[channel - 1] = false;
    state.shown[channel - 1] = kDumpDoneText;
}

void MarkDumpFailed(DumpStatusState& state, int channel, int result) {
    if (!Valid(channel)) return;
    state.pending[channel - 1] = true;
    state.shown[channel - 1] =
        std::string(kDumpNotDoneText) + " : " +
        (result == -10 ? std::string("NO RICEZIONE") : std::to_string(result));
}

const std::string& DumpStatusText(const DumpStatusState& state, int channel) {
    // A static empty string, so that an invalid channel still gets a reference that outlives the
    // call.
    static const std::string kNone;
    return Valid(channel) ? state.shown[channel - 1] : kNone;
}

void RefreshDumpStatusTexts(DumpStatusState& state) {
    for (std::size_t i = 0; i < state.shown.size(); ++i) {
        state.shown[i] = state.pending[i] ? kDumpNotDoneText : kDumpDoneText;
    }
}

}  // namespace kalmar1::dump
