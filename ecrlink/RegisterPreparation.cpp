#include "ecrlink/RegisterPreparation.h"

#include "ecrlink/EcrLink.h"
#include "protocol/Frames.h"

namespace kalmar1::ecrlink {

using protocol::NextSequenceLetter;

namespace {

const char kStatusQuery[] = "<</?s";
const char kSequenceQuery[] = "<</?u";
const char kClear[] = "=K";
const char kKeyRegister[] = "=C1";
const char kVoid[] = "=k";
const char kCloseNonFiscal[] = "=c";
const char kEmptyTextLine[] = "=\"/()";

constexpr int kErrorKeyPosition = 42;
// Receipt states of the status answer.
constexpr int kNoDocument = 0;
constexpr int kTextLinePending = 3;

}  // namespace

ExchangeResult SyncSequenceLetter(EcrLink& link, bool onda) {
    char last = '@';
    ExchangeResult result{Reply::Answered, 0};
    if (onda) {
        const char current = link.state().sequenceLetter;
        if (current >= 'A' && current <= 'Z') last = current;
    } else {
        result = link.Send(kSequenceQuery, 2);
        if (!result.answered()) return result;
        last = link.state().answerLetter;
    }
    link.state().sequenceLetter = NextSequenceLetter(last);
    return result;
}

void EndPendingTextLine(EcrLink& link) {
    link.Send(kEmptyTextLine);
    link.setReceiptState(kNoDocument);
}

void CloseOpenDocument(EcrLink& link) {
    link.Send(kCloseNonFiscal);
    if (link.lastEcrError() > 0) link.Send(kClear);
}

bool DocumentOpen(const EcrLink& link) {
    return link.receiptState() == 1 || link.receiptState() == 4;
}

Preparation PrepareRegister(EcrLink& link, int policy, bool forceRegKey,
                            std::string* documentNumber) {
    ExchangeResult state = link.Send(kStatusQuery, 1);
    if (documentNumber) *documentNumber = state.answered() ? link.ReadStatusNumber() : "";
    if (state.answered() && forceRegKey && link.keyLetter() != "R") {
        if (link.lastEcrError() == kErrorKeyPosition) link.Send(kClear);
        state = link.Send(kKeyRegister);
    }
    // Without a state the policy cannot be applied; the receipt itself tells what is wrong.
    if (!state.answered()) return Preparation::Ready;

    switch (policy) {
        case 0:
            if (link.receiptState() == kTextLinePending) EndPendingTextLine(link);
            link.Send(kClear);
            return Preparation::Ready;
        case 1:
            if (link.receiptState() == kNoDocument) return Preparation::Ready;
            if (link.receiptState() == kTextLinePending) EndPendingTextLine(link);
            link.Send(kClear);
            if (link.Send(kVoid).kind == Reply::TransportFailure) return Preparation::NoAnswer;
            link.Send(kClear);
            return Preparation::Ready;
        default:
            return link.receiptState() == kNoDocument ? Preparation::Ready
                                                      : Preparation::ReceiptLeftOpen;
    }
}

void RestoreReplyWaits(EcrLink& link) {
    link.state().ackTimeoutMs = 3000;
    link.state().answerTimeoutMs = 1250;
}

}  // namespace kalmar1::ecrlink
