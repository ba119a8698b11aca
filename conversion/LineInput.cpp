#include "conversion/LineInput.h"

#include <cstring>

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
    invoiceFields_ = false;
    keywordSeen_ = false;
}

void LineInput::ReadInvoiceLine(const std::string& raw, std::string normalised) {
    Read(raw, std::move(normalised), true);
    invoiceFields_ = true;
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
    return FieldOf(normalised_, key, invoiceFields_);
}

FieldValue LineInput::WrittenField(std::string_view key) const {
    return FieldOf(*raw_, key, invoiceFields_);
}

}  // namespace kalmar1::conversion
