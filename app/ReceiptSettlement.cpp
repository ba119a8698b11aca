/*
 * Judges from a RegisterReport whether a receipt was printed: SettleReceipt weighs the sale-closed
 * answer, the document open now and the document numbers read before and after. SettleInterrupted
 * and OpenReceiptIsOurs use the same report, while InterruptedRequestResult works from the
 * journal's three flags alone.
 */
#include "app/ReceiptSettlement.h"

#include "protocol/Numbers.h"
#include "protocol/RegisterStates.h"

namespace kalmar1::app {

namespace {

// Only spaces are trimmed: "  12 " gives "12", and a text of spaces only gives an empty one.
std::string Trimmed(const std::string& text) {
    const std::size_t from = text.find_first_not_of(' ');
    if (from == std::string::npos) return {};
    return text.substr(from, text.find_last_not_of(' ') - from + 1);
}

// The number a document text holds; -1 when it holds anything but digits.
long long NumberOf(const std::string& text) {
    // -1 works as the marker because a number read here is never negative.
    return protocol::WholeNumber(text, protocol::kDocumentRules, 9).value_or(-1);
}

}  // namespace

OpenDocument OpenDocumentOf(int receiptState) {
    switch (receiptState) {
        case protocol::kNoDocument:
            return OpenDocument::None;
        case protocol::kReceiptOpen:
            return OpenDocument::Fiscal;
        case protocol::kNonFiscalOpen:
        case protocol::kInvoiceOpen:
            return OpenDocument::NonFiscal;
        default:
            return OpenDocument::Other;
    }
}

// When both texts read as numbers they are compared as values; otherwise the trimmed texts are
// compared. An empty first text matches nothing, not even another empty one.
bool SameDocument(const std::string& a, const std::string& b) {
    const std::string ta = Trimmed(a);
    if (ta.empty()) return false;
    const long long na = NumberOf(ta);
    const long long nb = NumberOf(b);
    if (na >= 0 && nb >= 0) return na == nb;
    return ta == Trimmed(b);
}

// Checked in order: nothing sent means not printed; a closed sale means printed unless a fiscal
// receipt is open again; no answer or an unknown state is in doubt; an open fiscal receipt is not
// finished. Otherwise the numbers decide, so 41 before and 42 now is completed, while 41 and 41 is
// not.
ReceiptOutcome SettleReceipt(const RegisterReport& r) {
    if (!r.commandSent) return ReceiptOutcome::NotCompleted;
    // The register said so at the time; what followed the sale (a text document, the payment
    // slip) does not undo it. Only another fiscal receipt open now leaves it in doubt.
    if (r.saleClosed) {
        return r.answered && r.open == OpenDocument::Fiscal ? ReceiptOutcome::Unknown
                                                            : ReceiptOutcome::Completed;
    }
    if (!r.answered || r.open == OpenDocument::Other) return ReceiptOutcome::Unknown;
    if (r.open == OpenDocument::Fiscal) return ReceiptOutcome::NotCompleted;
    if (Trimmed(r.documentBefore).empty() || Trimmed(r.documentNow).empty())
        return ReceiptOutcome::Unknown;
    return SameDocument(r.documentBefore, r.documentNow) ? ReceiptOutcome::NotCompleted
                                                         : ReceiptOutcome::Completed;
}

RunResult InterruptedRequestResult(bool saleClosed, bool paymentAsked, bool paymentAnswered) {
    if (saleClosed) return RunResult::Completed;
    if (paymentAsked && !paymentAnswered) return RunResult::PaymentUncertain;
    return RunResult::Interrupted;
}

// A receipt not completed is told apart by whether a fiscal receipt is open on the register now.
InterruptedOutcome SettleInterrupted(const RegisterReport& r) {
    switch (SettleReceipt(r)) {
        case ReceiptOutcome::Completed:
            return InterruptedOutcome::Completed;
        case ReceiptOutcome::NotCompleted:
            return r.answered && r.open == OpenDocument::Fiscal ? InterruptedOutcome::LeftOpen
                                                                : InterruptedOutcome::NotPrinted;
        case ReceiptOutcome::Unknown:
            break;
    }
    return InterruptedOutcome::Unknown;
}

// With 41 read before, an open receipt numbered 41 or 42 is the request's own, while 43 or an
// unreadable number is not.
bool OpenReceiptIsOurs(const RegisterReport& r) {
    if (!r.commandSent || !r.answered || r.open != OpenDocument::Fiscal || r.saleClosed)
        return false;
    const long long before = NumberOf(r.documentBefore);
    const long long now = NumberOf(r.documentNow);
    return before >= 0 && now >= 0 && (now == before || now == before + 1);
}

}  // namespace kalmar1::app
