#pragma once

// One run of an accepted request with the register: `RunTransmission` prepares the register
// and runs the payment, the receipt and the payment receipt; `TransmitReceipt` sends the
// command list and writes SR_OUT.

#include <cstdint>
#include <string>
#include <vector>

#include "app/AcceptedRequest.h"
#include "app/RunResult.h"

namespace kalmar1::conversion {
class ConversionServices;
struct ConversionState;
}  // namespace kalmar1::conversion
namespace kalmar1::ecrlink {
class EcrLink;
}
namespace kalmar1::platform {
class EventPump;
}

namespace kalmar1::app {

class PaymentStep;
class RequestFiles;
class RequestJournal;
struct RunState;
struct Settings;

// The command file "Esegui Test" writes, and the commands sent for the test request instead of
// it (the same, after the print mode and a clear).
const std::vector<std::string>& TestReceiptBody();
const std::vector<std::string>& TestReceiptCommands();

struct TransmissionContext {
    const AcceptedRequest& request;
    Settings& settings;
    RunState& run;
    RequestFiles& files;
    ecrlink::EcrLink& link;
    PaymentStep& payment;
    conversion::ConversionState& conversionState;
    conversion::ConversionServices& conversionServices;
    platform::EventPump& pump;
    std::string programDir;
    // The register's document number before the receipt and after it (empty when unknown).
    std::string documentBefore;
    std::string documentAfter;
    // The request's record in the journal (none in tests that do without).
    RequestJournal* journal = nullptr;
    std::int64_t journalId = 0;
    // The error number the register last reported when it refused the receipt (0 when none).
    int refusal = 0;
};

// The run of the accepted request.
RunResult RunTransmission(TransmissionContext& c);

// How the receipt transmission ended.
enum class ReceiptEnd {
    Completed,           // every command answered, SR_OUT written
    Aborted,             // the register reported an error
    ConversionFailed,    // the command file cannot be converted: nothing sent
    WorkFileNotWritten,  // a file of the conversion could not be written: nothing sent
    ReadingNotSaved,     // a READ line's reading could not be saved: nothing sent
    NoAnswer,            // a command got no answer after its retries
    LinkLost,            // the connection broke and could not be restored
    OutputNotWritten,    // completed, but SR_OUT could not be written
    // After lost answers, the register's counters say:
    CompletedUnreported,  // completed, but the register no longer answers: no SR_OUT
    OutcomeUnknown,       // it may have printed or not
};

// Sends the request's commands and writes SR_OUT.
ReceiptEnd TransmitReceipt(TransmissionContext& c);

}  // namespace kalmar1::app
