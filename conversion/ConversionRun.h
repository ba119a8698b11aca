#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "conversion/CommandConverter.h"
#include "conversion/LineInput.h"

// One conversion of a command file as the keyword groups see it: the line being read, the
// commands going out, and what the lines so far have opened. The groups (item lines, payment
// lines, printed lines, document references, service lines, invoice head) read and write it;
// the command file's line loop owns it.
namespace kalmar1::conversion {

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
                  std::string& copy)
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
    std::string& copy_;
};

void WarnLine(ConversionServices& services, bool tracing, const std::string& text);

// Field values read alike by several keyword groups.

// The part of a code between "[" and "]" when those are present.
std::string CodeInBrackets(std::string code);

// A numeric field whose value is exactly `value`.
bool IsWholeNumber(std::string_view text, long value);

}  // namespace kalmar1::conversion
