#pragma once

// The register itself, without the wire: executes one command string at a time, keeps the
// state, the journal and the paper roll, and protects itself against duplicates.

#include <QDateTime>

#include <functional>
#include <string>
#include <vector>

#include "tools/sim/CommandTable.h"
#include "tools/sim/Options.h"
#include "tools/sim/PaperRoll.h"
#include "tools/sim/RegisterState.h"

namespace kalmar1::sim {

// Error number for a command that does not fit the register's state (a sale in a non-fiscal
// document, a payment with no receipt open, a closure with a document open).
inline constexpr int kErrorWrongState = 17;

class RegisterCore {
public:
    explicit RegisterCore(SimOptions options);

    struct Answer {
        std::string data;   // the answer data, without the sequence letter
        char letter = 'A';  // the sequence letter of the answer frame
        bool executed = false;
        bool duplicate = false;  // a retransmission answered again, not executed
    };

    // Executes `command` sent with sequence letter `letter`. The answer carries the same letter,
    // except for "<</?u", which reports the letter of the last executed command. The same
    // letter and command as the last executed command are answered again without executing
    // (queries, which print nothing, are answered afresh).
    // A command answered with "E" is not executed and sets the error the status reports.
    Answer execute(const std::string& command, char letter);

    // The standard answers. "O" + " 0000" + receipt state (2 digits) + pending digit;
    // "E" + " " + error (4 digits) + receipt state (2 digits) + "0".
    std::string okAnswer(bool pending = false) const;
    std::string errorAnswer(int number) const;
    // Sets the error the status answer reports, as an "E" answer does.
    void noteError(int number) { state_.lastError = number; }

    RegisterState& state() { return state_; }
    const RegisterState& state() const { return state_; }
    const SimOptions& options() const { return options_; }
    PaperRoll& paper() { return paper_; }
    const PaperRoll& paper() const { return paper_; }
    const std::vector<std::string>& journal() const { return journal_; }
    void setJournalSink(std::function<void(const std::string&)> sink) {
        journalSink_ = std::move(sink);
    }

    // The register's own clock: the machine's local time (or the one set by setClock) plus the
    // offset that ">>/?d" sets.
    QDateTime now() const;
    void setClock(std::function<QDateTime()> clock) { clock_ = std::move(clock); }

    // 103 with the cover open, 104 without paper, else 0.
    int printingBlocked() const;
    // The 11-character serial number the model answer carries.
    std::string serialNumber() const;

    // For a new command family registered after construction.
    CommandTable& table() { return table_; }

private:
    SimOptions options_;
    RegisterState state_;
    PaperRoll paper_;
    CommandTable table_;
    std::vector<std::string> journal_;
    std::function<void(const std::string&)> journalSink_;
    std::function<QDateTime()> clock_;
};

}  // namespace kalmar1::sim
