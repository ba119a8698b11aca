#pragma once

// The numbers the register reports in its status fields: receipt states and error numbers.
// Named here once, for the driver and the virtual register alike.

namespace kalmar1::protocol {

// Receipt states.
inline constexpr int kNoDocument = 0;
inline constexpr int kNonFiscalOpen = 1;  // between "=o" and "=c"
// A fiscal receipt (sale, return or void document), or a text line still pending.
inline constexpr int kReceiptOpen = 3;
inline constexpr int kInvoiceOpen = 4;  // between "=F" and "=c"

// Whether the state is a document that "=c" closes.
constexpr bool IsNonFiscalDocument(int receiptState) {
    return receiptState == kNonFiscalOpen || receiptState == kInvoiceOpen;
}

// Error numbers.
inline constexpr int kErrorNeedsNonFiscal = 20;  // answered by opening a non-fiscal document
inline constexpr int kErrorUnsupported = 31;     // the features query on an MF register
inline constexpr int kErrorKeyPosition = 42;     // a document command with the key out of REG
inline constexpr int kErrorPaperOutOther = 60;   // paper out, as some models report it
inline constexpr int kErrorCoverOpenOther = 64;  // cover open, as some models report it
inline constexpr int kErrorCoverOpen = 103;
inline constexpr int kErrorPaperOut = 104;         // receipt roll
inline constexpr int kErrorJournalPaperOut = 105;  // journal roll
inline constexpr int kErrorBothPaperOut = 106;     // receipt and journal rolls

constexpr bool IsCoverOpen(int error) {
    return error == kErrorCoverOpen || error == kErrorCoverOpenOther;
}

// Errors after which the register finishes the command on its own and then sends a
// completion notice.
constexpr bool AwaitsCompletion(int error) {
    return error == kErrorPaperOut || error == kErrorJournalPaperOut ||
           error == kErrorBothPaperOut || error == kErrorPaperOutOther;
}

}  // namespace kalmar1::protocol
