/*
 * Builds LineInput's state for each line. Read keeps a pointer to the written line, stores the
 * normalised one, and derives the key-test view of each with WriteKeywordView. Each view is
 * indexed in a KeyWindows so that most absent keys are rejected by a bit test before any search.
 * keywordSeen_ is cleared on every Read and set by the tests that find a keyword, which lets
 * AnyKeyword skip the full list.
 */
#include "conversion/LineInput.h"

#include "conversion/Keywords.h"
#include "conversion/TextLine.h"

namespace kalmar1::conversion {
void KeyWindows::Index(std::string_view line) {
    bits_.fill(0);
    afterComma_.fill(0);
    for (std::size_t i = 0; i + 1 < line.size(); ++i) {
        // Hash reads four bytes, so only starts with four characters left are hashed. For "SALE,"
        // that means "SALE" and "ALE,".
        if (i + 4 <= line.size()) Set(bits_, Hash(line.substr(i)));
        if (line[i] == ',') Set(afterComma_, static_cast<unsigned char>(line[i + 1]));
    }
}

void LineInput::Read(const std::string& raw, std::string normalised, bool inInvoiceBlock) {
    raw_ = &raw;
    normalised_ = std::move(normalised);
    WriteKeywordView(normalised_, inInvoiceBlock, keys_);
    windows_.Index(keys_);
    // Most lines come out of normalising as they went in.
    if (raw == normalised_) {
        writtenKeys_ = keys_;
        writtenWindows_ = windows_;
    } else {
        WriteKeywordView(raw, inInvoiceBlock, writtenKeys_);
        writtenWindows_.Index(writtenKeys_);
    }
    invoiceFields_ = false;
    keywordSeen_ = false;
}

void LineInput::ReadInvoiceLine(const std::string& raw, std::string normalised) {
    Read(raw, std::move(normalised), true);
    invoiceFields_ = true;
}

bool LineInput::HasOrAlone(std::string_view key) const {
    if (Has(key)) return true;
    const std::string_view word = keys::KeywordOf(key);
    // "Alone" means the view is exactly the keyword plus ';', e.g. "TEND;" is 5 characters, which
    // is 4 + 1.
    const bool alone = keys_.size() == word.size() + 1 &&
                       keys_.compare(0, word.size(), word) == 0 && keys_.back() == ';';
    if (alone) keywordSeen_ = true;
    return alone;
}

bool LineInput::StartsWith(std::string_view key) const {
    return std::string_view(keys_).substr(0, key.size()) == key;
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
