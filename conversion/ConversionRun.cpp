/*
 * Implements the output side of a conversion. Emit appends each command to the caller's list and
 * to the copy text, ending it with CR LF, and first releases any held return item so that item
 * goes out ahead of the command. Printed lines either become the line's own command inside a
 * non-fiscal document or queue in document.deferred until SendDeferred flushes them in order.
 */
#include "conversion/ConversionRun.h"

#include "conversion/DecimalText.h"
#include "conversion/ItemLines.h"

namespace kalmar1::conversion {
void ConversionRun::Emit(const std::string& sent) {
    if (state.pendingReturnItem.held) ReleaseHeldItem();
    copy_ += sent;
    copy_ += "\r\n";
    commands_.push_back(sent);
}

void ConversionRun::ReleaseHeldItem() {
    if (!state.pendingReturnItem.held) return;
    // The state is reset before the item's commands go out because Emit checks
    // state.pendingReturnItem.held; if it were still set, each Emit would call back into this
    // method.
    const PendingReturnItem item = std::move(state.pendingReturnItem);
    state.pendingReturnItem = PendingReturnItem{};
    for (const std::string& c : HeldItemCommands(item)) Emit(c);
}

void ConversionRun::WithdrawLastCommand() {
    if (!commands_.empty()) commands_.pop_back();
}

void ConversionRun::Warn(const std::string& text) {
    WarnLine(services, tracing, text);
}

void ConversionRun::PrintOrDefer(const std::string& printed) {
    if (document.inNonFiscal) {
        command = printed;
    } else {
        document.deferred.push_back(printed);
    }
}

bool ConversionRun::SendDeferred() {
    const bool any = !document.deferred.empty();
    for (const std::string& c : document.deferred) Emit(c);
    document.deferred.clear();
    return any;
}

void WarnLine(ConversionServices& services, bool tracing, const std::string& text) {
    services.warning(text);
    if (tracing) services.trace(" --> " + text);
}

// For example, "A[12]B" loses everything up to "[" and becomes "12]B", then everything from "]"
// and becomes "12". A code without brackets is returned unchanged.
std::string CodeInBrackets(std::string code) {
    const std::size_t open = code.find('[');
    if (open != std::string::npos) code.erase(0, open + 1);
    const std::size_t close = code.find(']');
    if (close != std::string::npos) code.erase(close);
    return code;
}

// The parsed value is compared as a double to the exact integer, so a text with a non-zero
// fraction never matches.
bool IsWholeNumber(std::string_view text, long value) {
    return IsNumericText(text) && LeadingValue(text) == static_cast<double>(value);
}

}  // namespace kalmar1::conversion
