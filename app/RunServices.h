#pragma once

// What the request cycle and its runs work with. The driver owns each of them; the cycle and
// the run of a request borrow them for as long as the driver is started.

#include <cstdint>
#include <string>

#include "app/AcceptedRequest.h"

namespace kalmar1::conversion {
class ConversionServices;
struct ConversionState;
}  // namespace kalmar1::conversion
namespace kalmar1::ecrlink {
class EcrLink;
}
namespace kalmar1::platform {
class EventPump;
class MessageSink;
}  // namespace kalmar1::platform

namespace kalmar1::app {

class PaymentStep;
class RequestFiles;
class RequestJournal;
struct RunState;
struct Settings;

struct RunServices {
    Settings& settings;
    RunState& run;
    RequestFiles& files;
    ecrlink::EcrLink& link;
    PaymentStep& payment;
    conversion::ConversionState& conversionState;
    conversion::ConversionServices& conversionServices;
    platform::EventPump& pump;
    platform::MessageSink& messages;
    RequestJournal& journal;
    std::string programDir;
};

// One run of an accepted request: the request, its journal record, and what the run learns of
// the register on the way.
struct RequestRun {
    RequestRun(const AcceptedRequest& accepted, std::int64_t id)
        : request(accepted), journalId(id) {}

    const AcceptedRequest& request;
    std::int64_t journalId = 0;
    // The register's document number before the receipt and after it (empty when unknown).
    std::string documentBefore;
    std::string documentAfter;
    // The error number the register last reported when it refused the receipt (0 when none).
    int refusal = 0;
    // The register's date line a REDT line asked for, for SR_OUT (empty: none asked or read).
    std::string dateLine;
    // Why the first journal line of the run that could not be written failed (empty: none).
    std::string journalFailure;
};

}  // namespace kalmar1::app
