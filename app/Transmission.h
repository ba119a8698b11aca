#pragma once

// One run of an accepted request with the register: `RunTransmission` prepares the register
// and runs the payment, the receipt and the payment receipt; `TransmitReceipt` sends the
// command list and writes SR_OUT.

#include <string>
#include <vector>

#include "app/RunResult.h"
#include "app/RunServices.h"

namespace kalmar1::app {

// The command file "Esegui Test" writes, and the commands sent for the test request instead of
// it (the same, after the print mode and a clear).
const std::vector<std::string>& TestReceiptBody();
const std::vector<std::string>& TestReceiptCommands();

// The run of the accepted request.
RunResult RunTransmission(RunServices& s, RequestRun& r);

// How the receipt transmission ended.
enum class ReceiptEnd {
    Completed,           // every command answered, SR_OUT written
    Aborted,             // the register reported an error
    ConversionFailed,    // the command file cannot be converted: nothing sent
    WorkFileNotWritten,  // a file of the conversion could not be written: nothing sent
    ReadingNotSaved,     // a READ line's reading could not be saved: nothing sent
    JournalUnwritable,   // the journal could not note the first command: nothing of it sent
    NoAnswer,            // a command got no answer after its retries
    LinkLost,            // the connection broke and could not be restored
    OutputNotWritten,    // completed, but SR_OUT could not be written
    // After lost answers, the register's counters say:
    CompletedUnreported,  // completed, but the register no longer answers: no SR_OUT
    OutcomeUnknown,       // it may have printed or not
};

// Sends the request's commands and writes SR_OUT.
ReceiptEnd TransmitReceipt(RunServices& s, RequestRun& r);

}  // namespace kalmar1::app
