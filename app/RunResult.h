#pragma once

// How a run of a request ended, and what the host and the operator read of it. Each result is
// mapped once, in one table, to the host's code (the number the journal keeps), the SR_ERR
// message and the status line text. Pure.

#include <array>
#include <optional>
#include <string>

namespace kalmar1::app {

enum class RunResult {
    Completed,            // the receipt is printed and SR_OUT is written
    KeyInPosition,        // the register's key is not in the working position
    ReceiptLeftOpen,      // a receipt is open on the register and the policy refuses to run
    NoAnswer,             // the register stopped answering
    RegisterRefused,      // the register refused a command, or the command file cannot be sent
    NoConnection,         // no connection to the register
    CommandFileMissing,   // SR_DATI went away before the run read it
    PaymentNoReply,       // the payment service gave no reply in time
    PaymentServiceError,  // the payment service answered with an error
    PaymentRefused,       // the card terminal refused the payment
    PaymentUnreachable,   // the payment service cannot be reached
    // Results of our own, beside those the host has always known: what the host must know to
    // neither lose nor repeat a receipt.
    OutputNotWritten,    // printed, but SR_OUT could not be written: do not print again
    Interrupted,         // a stop of the driver cut the run short
    OutcomeUnknown,      // the register could not say whether it printed
    JournalUnwritable,   // not run: its journal entry could not be written
    NeverAccepted,       // found at start-up and never run: nothing printed
    PaymentUncertain,    // a stop cut the card payment's wait short
    WorkFileNotWritten,  // not run: the command copy or the key-sequence translation not written
    ReadingNotSaved,     // a READ line's file could not be saved: nothing reset, nothing sent
};

inline constexpr std::array<RunResult, 19> kAllRunResults = {
    RunResult::Completed,          RunResult::KeyInPosition,      RunResult::ReceiptLeftOpen,
    RunResult::NoAnswer,           RunResult::RegisterRefused,    RunResult::NoConnection,
    RunResult::CommandFileMissing, RunResult::PaymentNoReply,     RunResult::PaymentServiceError,
    RunResult::PaymentRefused,     RunResult::PaymentUnreachable, RunResult::OutputNotWritten,
    RunResult::Interrupted,        RunResult::OutcomeUnknown,     RunResult::JournalUnwritable,
    RunResult::NeverAccepted,      RunResult::PaymentUncertain,   RunResult::WorkFileNotWritten,
    RunResult::ReadingNotSaved,
};

// The number the host's protocol and the journal use: 0 for Completed, negative otherwise.
int HostCode(RunResult result);
// The result a host code stands for; nothing for a number no result has.
std::optional<RunResult> RunResultOfHostCode(int code);

// Status line text and SR_ERR message of a result. `errMessage` is empty for Completed.
struct RunResultTexts {
    std::string status;
    std::string errMessage;
};
RunResultTexts ResultTextsFor(RunResult result);

// The run failed because the register could not be reached or stopped answering, rather than
// because it refused the request.
bool IsLinkFailure(RunResult result);

}  // namespace kalmar1::app
