#include "conversion/ConversionRun.h"

#include <algorithm>
#include <cstring>

#include "conversion/DecimalText.h"
#include "conversion/ItemLines.h"
#include "conversion/Keywords.h"
#include "conversion/TextLine.h"

namespace kalmar1::conversion {
namespace {

bool ContainsKey(std::string_view keys, std::string_view key) {
    return keys.find(key) != std::string_view::npos;
}

unsigned WindowHash(std::string_view w) {
    std::uint32_t v = 0;
    std::memcpy(&v, w.data(), 4);
    return (v * 2654435761U) >> 22;  // the top 10 bits
}

}  // namespace

void KeyWindows::Index(std::string_view line) {
    bits_.fill(0);
    for (std::size_t i = 0; i + 4 <= line.size(); ++i) {
        const unsigned h = WindowHash(line.substr(i, 4));
        bits_[h / 64] |= std::uint64_t{1} << (h % 64);
    }
}

bool KeyWindows::MayHold(std::string_view key) const {
    if (key.size() < 4) return true;
    const unsigned h = WindowHash(key.substr(0, 4));
    return (bits_[h / 64] >> (h % 64)) & 1U;
}

void LineInput::Read(const std::string& raw, std::string normalised, bool inInvoiceBlock) {
    raw_ = &raw;
    normalised_ = std::move(normalised);
    keys_ = KeywordView(normalised_, inInvoiceBlock);
    windows_.Index(keys_);
    writtenKeys_ = KeywordView(raw, inInvoiceBlock);
    keywordSeen_ = false;
}

bool LineInput::Holds(std::string_view key) const {
    return windows_.MayHold(key) && ContainsKey(keys_, key);
}

bool LineInput::Has(std::string_view key) const {
    const bool found = Holds(key);
    if (found && key.front() != ',') keywordSeen_ = true;
    return found;
}

bool LineInput::HasOrAlone(std::string_view key) const {
    if (Has(key)) return true;
    const std::string_view word = key.substr(0, key.size() - 1);
    const bool alone = keys_.size() == word.size() + 1 &&
                       keys_.compare(0, word.size(), word) == 0 && keys_.back() == ';';
    if (alone) keywordSeen_ = true;
    return alone;
}

bool LineInput::StartsWith(std::string_view key) const {
    return std::string_view(keys_).substr(0, key.size()) == key;
}

bool LineInput::HasWritten(std::string_view key) const {
    const bool found = ContainsKey(writtenKeys_, key);
    if (found) keywordSeen_ = true;
    return found;
}

bool LineInput::AnyKeyword() const {
    if (keywordSeen_) return true;
    for (std::string_view key : keys::kEveryKeyword) {
        if (Has(key)) return true;
    }
    return false;
}

FieldValue LineInput::Field(std::string_view key) const {
    std::string value;
    if (!GetField(false, value, normalised_, key)) return std::nullopt;
    return value;
}

FieldValue LineInput::WrittenField(std::string_view key) const {
    std::string value;
    if (!GetField(false, value, *raw_, key)) return std::nullopt;
    return value;
}

void ConversionRun::Emit(const std::string& sent) {
    if (state.pendingReturnItem.held) ReleaseHeldItem();
    copy_ << sent << "\r\n";
    commands_.push_back(sent);
}

void ConversionRun::ReleaseHeldItem() {
    if (!state.pendingReturnItem.held) return;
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

std::string CodeInBrackets(std::string code) {
    const std::size_t open = code.find('[');
    if (open != std::string::npos) code.erase(0, open + 1);
    const std::size_t close = code.find(']');
    if (close != std::string::npos) code.erase(close);
    return code;
}

bool IsWholeNumber(std::string_view text, long value) {
    return IsNumericText(text) && LeadingValue(text) == static_cast<double>(value);
}

}  // namespace kalmar1::conversion
