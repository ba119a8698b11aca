#include "ecrlink/RegisterPreparation.h"

#include "ecrlink/EcrLink.h"
#include "protocol/Commands.h"
#include "protocol/Frames.h"
#include "protocol/RegisterStates.h"

namespace kalmar1::ecrlink {

namespace ecr = protocol::ecr;
using protocol::NextSequenceLetter;

using protocol::kErrorKeyPosition;
using protocol::kNoDocument;
using protocol::kReceiptOpen;

ExchangeResult SyncSequenceLetter(EcrLink& link, bool onda) {
    char last = '@';
    ExchangeResult result{Reply::Answered, 0};
    if (onda) {
        const char current = link.state().sequenceLetter;
        if (current >= 'A' && current <= 'Z') last = current;
    } else {
        result = link.Send(ecr::SequenceQuery(), 2);
        if (!result.answered()) return result;
        last = link.state().answerLetter;
    }
    link.state().sequenceLetter = NextSequenceLetter(last);
    return result;
}

void EndPendingTextLine(EcrLink& link) {
    link.Send(ecr::EmptyTextLine());
    link.setReceiptState(kNoDocument);
}

void CloseOpenDocument(EcrLink& link) {
    link.Send(ecr::CloseNonFiscal());
    if (link.lastEcrError() > 0) link.Send(ecr::Clear());
}

bool DocumentOpen(const EcrLink& link) {
    return protocol::IsNonFiscalDocument(link.receiptState());
}

Preparation PrepareRegister(EcrLink& link, int policy, bool forceRegKey,
                            std::string* documentNumber) {
    ExchangeResult state = link.Send(ecr::StatusQuery(), 1);
    if (documentNumber) *documentNumber = state.answered() ? link.ReadStatusNumber() : "";
    if (state.answered() && forceRegKey && link.keyLetter() != "R") {
        if (link.lastEcrError() == kErrorKeyPosition) link.Send(ecr::Clear());
        state = link.Send(ecr::KeyRegister());
    }
    // Without a state the policy cannot be applied; the receipt itself tells what is wrong.
    if (!state.answered()) return Preparation::Ready;

    switch (policy) {
        case 0:
            if (link.receiptState() == kReceiptOpen) EndPendingTextLine(link);
            link.Send(ecr::Clear());
            return Preparation::Ready;
        case 1:
            if (link.receiptState() == kNoDocument) return Preparation::Ready;
            if (link.receiptState() == kReceiptOpen) EndPendingTextLine(link);
            link.Send(ecr::Clear());
            if (link.Send(ecr::Void()).kind == Reply::TransportFailure)
                return Preparation::NoAnswer;
            link.Send(ecr::Clear());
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
