/*
 * Sends fixed command sequences through the link before and after a receipt and acts on the state
 * the link records from answers. PrepareRegister sends the status query first, so its policy
 * switch reads the receipt state and key letter as the link last recorded them. The helpers that
 * end or clear a receipt write kNoDocument themselves, whatever the command's result. None of them
 * opens or closes the connection.
 */
#include "ecrlink/RegisterPreparation.h"

#include "ecrlink/EcrLink.h"
#include "ecrlink/QueryAnswers.h"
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
    ExchangeResult result;
    // Starts as Answered, so the ONDA path reports success without sending anything.
    result.kind = Reply::Answered;
    if (onda) {
        const char current = link.state().sequenceLetter;
        if (current >= 'A' && current <= 'Z') last = current;
    } else {
        result = link.Send(ecr::SequenceQuery(), Wait::AnswerOnly);
        // An unanswered query returns before the letter is touched, leaving the current letter in
        // place.
        if (!result.answered()) return result;
        last = link.state().answerLetter;
    }
    link.state().sequenceLetter = NextSequenceLetter(last);
    return result;
}

ExchangeResult EndPendingTextLine(EcrLink& link) {
    ExchangeResult result = link.Send(ecr::EmptyTextLine());
    // The state is recorded as no document even when the command went unanswered.
    link.setReceiptState(kNoDocument);
    return result;
}

ExchangeResult ClearPendingReceipt(EcrLink& link) {
    // The empty text line's result is dropped; only the clear's result is returned.
    link.Send(ecr::EmptyTextLine());
    ExchangeResult result = link.Send(ecr::Clear());
    link.setReceiptState(kNoDocument);
    return result;
}

ExchangeResult CloseOpenDocument(EcrLink& link) {
    ExchangeResult result = link.Send(ecr::CloseNonFiscal());
    // When the close raises an error, the result returned is the clear's, not the close's.
    if (result.registerError > 0) result = link.Send(ecr::Clear());
    return result;
}

bool DocumentOpen(const EcrLink& link) {
    return protocol::IsNonFiscalDocument(link.receiptState());
}

Preparation PrepareRegister(EcrLink& link, int policy, bool forceRegKey,
                            std::string* documentNumber) {
    ExchangeResult state = link.Send(ecr::StatusQuery());
    // The document number comes from the first status answer, before any key change.
    if (documentNumber) *documentNumber = state.answered() ? StatusNumberText(state.payload) : "";
    if (state.answered() && forceRegKey && link.keyLetter() != "R") {
        // When the status answer reported the key-position error, a clear goes first. The key
        // command's result then replaces the state result, so the check below tests the key
        // command.
        if (state.registerError == kErrorKeyPosition) link.Send(ecr::Clear());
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
            // Only a broken connection stops the preparation here; an unanswered or refused void
            // still ends with a clear and Ready.
            if (link.Send(ecr::Void()).kind == Reply::TransportFailure)
                return Preparation::NoAnswer;
            link.Send(ecr::Clear());
            return Preparation::Ready;
        // Policy 2 and every value other than 0 and 1 land here.
        default:
            return link.receiptState() == kNoDocument ? Preparation::Ready
                                                      : Preparation::ReceiptLeftOpen;
    }
}

void RestoreReplyWaits(EcrLink& link) {
    // The same values LinkState starts with.
    link.state().ackTimeoutMs = 3000;
    link.state().answerTimeoutMs = 1250;
}

}  // namespace kalmar1::ecrlink
