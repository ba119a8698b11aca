/*
 * Asks the register who it is, and reads its totals and date, through the link's exchange.
 * IdentifyEcr opens a connection and sets the sequence letter: under ONDA it uses the current
 * letter, otherwise the register's answer to the sequence query. It then asks for the model, and
 * only when the model answers does it ask for the features and the firmware. It closes the
 * connection and the trace on every path. The read helpers open no connection; they send one query
 * each and give an empty text when it goes unanswered.
 */
#include "ecrlink/EcrLink.h"
#include "ecrlink/QueryAnswers.h"
#include "protocol/Commands.h"
#include "protocol/Frames.h"

namespace kalmar1::ecrlink {

namespace ecr = protocol::ecr;
using protocol::NextSequenceLetter;

Identification EcrLink::IdentifyEcr() {
    info_.identificationInProgress = true;
    bool identified = false;
    std::string model;
    // This text survives only when no connection can be made; once connected, it is replaced by
    // the name of the query that went unanswered.
    std::string cause = "no connection to the register";
    if (connection_.ResetReStartConnection(settings_.connectionTimeoutSeconds())) {
        if (settings_.trace) trace_.open();
        bool synchronised = true;
        char answerLetter = 0;
        if (settings_.onda) {
            // The register's letter is not asked: the current one stands for it.
            const char current = state_.sequenceLetter;
            // A letter outside 'A' to 'Z' gives '@', so NextSequenceLetter never starts from an
            // out-of-range value.
            answerLetter = current >= 'A' && current <= 'Z' ? current : '@';
        } else {
            synchronised =
                exchange_.Send(ecr::kSequenceQuery, Wait::AnswerOnly).kind == Reply::Answered;
            answerLetter = state_.answerLetter;
        }
        // The cause is chosen before the model query runs; it is returned only when that query is
        // not Answered.
        cause = synchronised ? "no answer to the model query" : "no answer to the sequence query";
        if (synchronised) {
            state_.sequenceLetter = NextSequenceLetter(answerLetter);
            const ExchangeResult answer = exchange_.Send(ecr::kModelQuery);
            identified = answer.kind == Reply::Answered;
            model = answer.payload;
        }
        // An unanswered query leaves its predecessor's payload to the model flags, as ever.
        ApplyModelAnswer(info_, synchronised ? model : state_.answerPayload);
        if (identified) {
            const ExchangeResult features = exchange_.Send(ecr::kInformationQuery);
            // Both answers are needed here: a non-empty features answer only counts for a model
            // answer without "R8" or "T2".
            if (features.kind == Reply::Answered && ReturnsEnabledFor(features.payload, model)) {
                info_.EcrReturnsEnabled = true;
                events_.returnsEnabledFound();
            }
            const ExchangeResult firmware = exchange_.Send(ecr::kFirmwareQuery);
            if (firmware.kind == Reply::Answered &&
                FirmwareFromAnswer(firmware.payload, info_.firmware)) {
                info_.EcrFirmwareVersioned = true;
            }
        }
    }
    // Reset, close and trace close run whether or not the connection was made.
    info_.identificationInProgress = false;
    connection_.CloseSocketConnection();
    trace_.close();
    if (identified) return Identified{model};
    return NotIdentified{cause};
}

// Only a plain Answered counts. With the default completion wait, an answer followed by the
// completion notice gives AnsweredAfterCompletion, and so an empty value.
std::string EcrLink::readTotal(const char* command, const char* prefix) {
    const ExchangeResult answer = exchange_.Send(command);
    if (answer.kind != Reply::Answered) return {};
    return TotalValue(answer.payload, prefix, decimalSeparator_);
}

std::string EcrLink::ReadGrandTotalLine() {
    // An unanswered query still yields the line with nothing after V, "GTOT,V;".
    return "GTOT,V" + readTotal(ecr::kDailyTotalQuery, "1+") + ";";
}

std::string EcrLink::ReadGrtoLine() {
    return "GRTO,V" + readTotal(ecr::kGrandTotalQuery, "8+") + ";";
}

std::string EcrLink::ReadQuery7Value() {
    return readTotal(ecr::kClosureNumberQuery, "7+");
}

std::string EcrLink::ReadEcrDateLine(bool compact) {
    const ExchangeResult answer = exchange_.Send(ecr::kDateTimeQuery);
    if (answer.kind != Reply::Answered) return {};
    return EcrDateText(answer.payload, compact);
}

}  // namespace kalmar1::ecrlink
