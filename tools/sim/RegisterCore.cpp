/*
 * Runs one command at a time. The sequence query is answered directly, and a repeated non-query
 * replays its stored answer. Anything else is looked up in the command table, document commands
 * are checked against the key and the printer, and the handler's Outcome becomes an "O" or "E"
 * answer. Only executed commands update the duplicate record and the journal; a refused one only
 * sets lastError.
 */
#include "tools/sim/RegisterCore.h"

#include "protocol/Commands.h"

namespace kalmar1::sim {

RegisterCore::RegisterCore(SimOptions options)
    : options_(std::move(options)), table_(BuildCommandTable()) {}

std::string RegisterCore::okAnswer(bool pending) const {
    std::string answer = "O 0000";
    // Example: receipt state 2 with pending gives "O 0000" then "02" then "1".
    AppendDigits(answer, state_.receiptState, 2);
    answer += pending ? '1' : '0';
    return answer;
}

std::string RegisterCore::errorAnswer(int number) const {
    std::string answer = "E ";
    AppendDigits(answer, number, 4);
    AppendDigits(answer, state_.receiptState, 2);
    answer += '0';
    return answer;
}

QDateTime RegisterCore::now() const {
    // An injected clock replaces the machine time, and the offset is added to either one.
    const QDateTime base = clock_ ? clock_() : QDateTime::currentDateTime();
    return base.addSecs(state_.clockOffsetSeconds);
}

int RegisterCore::printingBlocked() const {
    // The cover is checked first, so with both faults the answer is 103.
    if (state_.coverOpen) return kErrorCoverOpen;
    if (state_.paperOut) return kErrorPaperOut;
    return 0;
}

std::string RegisterCore::serialNumber() const {
    const std::string model = options_.u1Serial ? "U1" : options_.model;
    return options_.serialYear + "M" + model + options_.serialNumber;
}

RegisterCore::Answer RegisterCore::execute(const std::string& text, char letter) {
    Answer answer;
    answer.letter = letter;
    if (text == protocol::ecr::kSequenceQuery) {
        // The sequence query reports where the register stands, and changes nothing.
        answer.data.assign(1, 'u');
        answer.letter = state_.lastLetter;
        return answer;
    }
    // Queries print nothing, so a repeated one is answered afresh: a status asked twice with
    // the same letter must not report a cover that has been closed in between.
    const bool query = text.starts_with("<<");
    // Only the last executed command is compared, and error answers never update it, so a retried
    // command that failed runs again.
    if (!query && state_.hasLastCommand && letter == state_.lastLetter &&
        text == state_.lastCommand) {
        answer.data = state_.lastAnswer;
        answer.duplicate = true;
        return answer;
    }

    Outcome outcome;
    const CommandTable::Entry* entry = table_.find(text);
    if (entry == nullptr) {
        // An unknown command succeeds with a plain "O" and is still journaled and recorded.
        outcome = Outcome::Ok();
    } else if (entry->commandClass == CommandClass::Document && state_.keyLetter != 'R') {
        outcome = Outcome::Error(kErrorKeyPosition);
    } else if (entry->commandClass == CommandClass::Document && printingBlocked() != 0) {
        outcome = Outcome::Error(printingBlocked());
    } else {
        outcome = entry->handler(ParseCommand(text), *this);
    }

    if (outcome.error != 0) {
        state_.lastError = outcome.error;
        answer.data = errorAnswer(outcome.error);
        return answer;
    }
    // An empty handler answer becomes the standard OK answer without the pending digit.
    answer.data = outcome.answer.empty() ? okAnswer() : std::move(outcome.answer);
    answer.executed = true;
    state_.lastLetter = letter;
    state_.hasLastCommand = true;
    state_.lastCommand = text;
    state_.lastAnswer = answer.data;
    journal_.push_back(text);
    if (journalSink_) journalSink_(text);
    return answer;
}

}  // namespace kalmar1::sim
