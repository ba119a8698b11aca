#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

// One line of a command file read for its keywords and fields, by the command conversion and
// by the invoice converter alike.
namespace kalmar1::conversion {

using FieldValue = std::optional<std::string>;

// The four-character windows of a line, hashed into a bit set, and the characters that follow
// a comma, so that most of the seventy key tests of a line are answered without searching it.
// The tests are inline so that a key known when compiling costs a bit test.
class KeyWindows {
public:
    void Index(std::string_view line);
    bool MayHold(std::string_view key) const {
        if (key.size() >= 2 && key.front() == ',' &&
            !Test(afterComma_, static_cast<unsigned char>(key[1]))) {
            return false;
        }
        return key.size() < 4 || Test(bits_, Hash(key));
    }

private:
    // The first four characters of `text`, hashed to 10 bits.
    static unsigned Hash(std::string_view text) {
        std::uint32_t v = 0;
        std::memcpy(&v, text.data(), sizeof v);
        return (v * 2654435761U) >> 22;
    }
    template <std::size_t N>
    static bool Test(const std::array<std::uint64_t, N>& bits, unsigned n) {
        return (bits[n / 64] >> (n % 64)) & 1U;
    }
    template <std::size_t N>
    static void Set(std::array<std::uint64_t, N>& bits, unsigned n) {
        bits[n / 64] |= std::uint64_t{1} << (n % 64);
    }

    std::array<std::uint64_t, 16> bits_{};
    std::array<std::uint64_t, 4> afterComma_{};
};

// The current line of the command file, read for its keywords and fields. A key counts
// wherever it occurs outside the line's text, in any case.
class LineInput {
public:
    // Starts a new line: `raw` as the host wrote it (it must outlive the line), `normalised`
    // as the conversion cleaned it. Inside an invoice block the text of a PRNT line runs to its
    // ",H" for the key tests; fields are read as on any line.
    void Read(const std::string& raw, std::string normalised, bool inInvoiceBlock);
    // Starts a line of an invoice that the invoice converter rewrites: its fields, too, are
    // read as inside an invoice block.
    void ReadInvoiceLine(const std::string& raw, std::string normalised);

    const std::string& raw() const { return *raw_; }
    const std::string& normalised() const { return normalised_; }

    // A key of the normalised line; a keyword found (field keys aside) is noted.
    bool Has(std::string_view key) const {
        const bool found = Holds(key);
        if (found && key.front() != ',') keywordSeen_ = true;
        return found;
    }
    // The same without noting it: a look ahead, not a use of the line.
    bool Holds(std::string_view key) const {
        return windows_.MayHold(key) && keys_.find(key) != std::string::npos;
    }
    // A key, or for TEND, ADDI and DISP also the keyword written alone ("TEND;"): these three
    // have a meaning with every field absent (tender 5, a surcharge without amount, a blank
    // display line). Other keywords alone stay unmatched, as they would act on nothing.
    bool HasOrAlone(std::string_view key) const;
    // The normalised line starts with `key` (upper case).
    bool StartsWith(std::string_view key) const;
    // A key of the line as the host wrote it, noted when found; the service keys are read so.
    bool HasWritten(std::string_view key) const {
        const bool found =
            writtenWindows_.MayHold(key) && writtenKeys_.find(key) != std::string::npos;
        if (found) keywordSeen_ = true;
        return found;
    }
    // Whether the line holds any keyword; tests them all only when the line's own tests found
    // none (some are skipped, in a return document for one).
    bool AnyKeyword() const;

    // A field of the normalised line, or of the line as written; nothing when absent.
    FieldValue Field(std::string_view key) const;
    FieldValue WrittenField(std::string_view key) const;
    bool HasWrittenField(std::string_view key) const { return WrittenField(key).has_value(); }

private:
    const std::string* raw_ = nullptr;
    std::string normalised_;
    std::string keys_;         // the normalised line as the key tests see it
    std::string writtenKeys_;  // the line as written, as the key tests see it
    KeyWindows windows_;
    KeyWindows writtenWindows_;
    bool invoiceFields_ = false;
    mutable bool keywordSeen_ = false;
};

}  // namespace kalmar1::conversion
