#pragma once

// Whether a receipt was printed, read from the register's own counters rather than from the
// answers a run happened to get. Used when answers or the connection were lost at the end of
// a receipt, and at start-up for a request a stop cut short. Pure: no I/O.

#include <string>

#include "app/RunResult.h"

namespace kalmar1::app {

// The document the register reports open.
enum class OpenDocument {
    None,       // no document
    Fiscal,     // a fiscal receipt
    NonFiscal,  // a document "=c" closes (non-fiscal text, invoice)
    Other,      // a state this driver does not know
};
// From the receipt state of a status answer.
OpenDocument OpenDocumentOf(int receiptState);

// What is known of the register around one request.
struct RegisterReport {
    // Whether any command of the receipt went out; nothing sent is nothing printed.
    bool commandSent = true;
    // The document number read before the receipt; empty when it was not read.
    std::string documentBefore;
    // Whether the register answered the state query made now; the two fields below are read
    // from that answer.
    bool answered = false;
    std::string documentNow;
    OpenDocument open = OpenDocument::None;
    // The register answered, during the receipt, that the fiscal receipt was closed.
    bool saleClosed = false;
};

enum class ReceiptOutcome {
    Completed,     // the fiscal receipt was printed and closed
    NotCompleted,  // certainly not: nothing printed, or the receipt is still open
    Unknown,       // the register cannot tell; the operator must look at the last document
};
ReceiptOutcome SettleReceipt(const RegisterReport& report);

// How a request a stop cut short turned out, once the register can be asked.
enum class InterruptedOutcome {
    Completed,   // its receipt was printed
    LeftOpen,    // a fiscal receipt is open on the register
    NotPrinted,  // nothing of it was printed
    Unknown,     // the register cannot tell, or cannot be asked
};
// `report` holds what the register answers now and what the journal kept of the request.
InterruptedOutcome SettleInterrupted(const RegisterReport& report);

// What the host is told at start-up of a request a stop cut short, from the journal alone:
// Completed when the register had closed its sale (done, whatever printed after it),
// PaymentUncertain when the stop came inside the card payment's wait, otherwise Interrupted.
RunResult InterruptedRequestResult(bool saleClosed, bool paymentAsked, bool paymentAnswered);

// The two texts name the same document number; blanks around them do not count, and an
// empty text matches nothing.
bool SameDocument(const std::string& a, const std::string& b);

// Whether the fiscal receipt open on the register is the one the request started: the request
// sent commands, the register has a fiscal receipt open, and its number is the one read before
// the request or the next (registers number a receipt when they open it or when they close it).
bool OpenReceiptIsOurs(const RegisterReport& report);

}  // namespace kalmar1::app
