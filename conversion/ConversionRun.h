#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/CommandConverter.h"

// One conversion of a command file as the keyword groups see it: the line being read, the
// commands going out, and what the lines so far have opened. The groups (item lines, payment
// lines, printed lines, document references, service lines, invoice head) read and write it;
// the command file's line loop owns it.
namespace kalmar1::conversion {

using FieldValue = std::optional<std::string>;

// The four-character windows of a line, hashed into a bit set, so that most of the fifty
// key tests of a line are answered without searching it.
class KeyWindows {
public:
    void Index(std::string_view line);
    bool MayHold(std::string_view key) const;

private:
    std::array<std::uint64_t, 16> bits_{};
};

// The current line of the command file, read for its keywords and fields. A key counts
// wherever it occurs outside the line's text, in any case.
class LineInput {
public:
    // Starts a new line: `raw` as the host wrote it (it must outlive the line), `normalised`
    // as the conversion cleaned it. Inside an invoice block a printed text runs to its ",H".
    void Read(const std::string& raw, std::string normalised, bool inInvoiceBlock);

    const std::string& raw() const { return *raw_; }
    const std::string& normalised() const { return normalised_; }

    // A key of the normalised line; a keyword found (field keys aside) is noted.
    bool Has(std::string_view key) const;
    // The same without noting it: a look ahead, not a use of the line.
    bool Holds(std::string_view key) const;
    // A key, or for TEND, ADDI and DISP also the keyword written alone ("TEND;"): these three
    // have a meaning with every field absent (tender 5, a surcharge without amount, a blank
    // display line). Other keywords alone stay unmatched, as they would act on nothing.
    bool HasOrAlone(std::string_view key) const;
    // The normalised line starts with `key` (upper case).
    bool StartsWith(std::string_view key) const;
    // A key of the line as the host wrote it, noted when found; the service keys are read so.
    bool HasWritten(std::string_view key) const;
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
    mutable bool keywordSeen_ = false;
};

// What the lines so far have opened or announced.
struct DocumentProgress {
    std::vector<std::string> deferred;  // printed lines held for the end of the document
    bool itemSold = false;
    bool inNonFiscal = false;
    bool inReturnDocument = false;
    bool referenceGiven = false;   // the document names the one it refers to
    bool cashOnly = false;         // a voided document of our own: only CASH lines count
    bool totalAmountNext = false;  // an S field asks for the next PLU line's total amount form
    std::string variantSuffix;     // the variant an S1/S2/S3 field gives the next PLU line
    std::string creditText;
};

class ConversionRun {
public:
    ConversionRun(const ConversionSetup& conversionSetup, ConversionState& conversionState,
                  ConversionServices& conversionServices, std::vector<std::string>& commands,
                  std::ostream& copy)
        : setup(conversionSetup),
          ecr(conversionSetup.ecr),
          options(conversionSetup.options),
          state(conversionState),
          services(conversionServices),
          commands_(commands),
          copy_(copy) {}

    const ConversionSetup& setup;
    const EcrFlags& ecr;
    const ConversionOptions& options;
    ConversionState& state;
    ConversionServices& services;

    LineInput line;
    // The line's own command, sent after the line's handlers ran (the last one set wins).
    std::string command;
    // Set by the line loop when a held return item is kept back by this line.
    bool heldThisLine = false;
    DocumentProgress document;

    std::string taxCode;            // the customer tax code the file confirms
    bool invoiceConverted = false;  // the invoice converter wrote these lines
    bool tracing = false;
    bool readFailed = false;  // a READ line's file could not be saved

    // Sends a command: into the list and the copy file, after a held return item.
    void Emit(const std::string& sent);
    // Sends the held return item, if any.
    void ReleaseHeldItem();
    // Takes the last command back from the list (the copy file keeps it).
    void WithdrawLastCommand();
    // One warning line for the log, and for the trace when it is on.
    void Warn(const std::string& text);
    // A printed line: at once inside a non-fiscal document, else at the document's end.
    void PrintOrDefer(const std::string& printed);
    // Sends the printed lines held for the end of the document; true when there were any.
    bool SendDeferred();

private:
    std::vector<std::string>& commands_;
    std::ostream& copy_;
};

void WarnLine(ConversionServices& services, bool tracing, const std::string& text);

// Field values read alike by several keyword groups.

// The part of a code between "[" and "]" when those are present.
std::string CodeInBrackets(std::string code);

// A numeric field whose value is exactly `value`.
bool IsWholeNumber(std::string_view text, long value);

}  // namespace kalmar1::conversion
