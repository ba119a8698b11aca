#pragma once

// One run of a request with the register: `RunTransmission` prepares the register, runs the
// payment, the receipt and the payment receipt; `TransmitReceipt` sends the command list and
// writes SR_OUT.

#include <string>
#include <vector>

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
struct RunState;
struct Settings;

// The commands sent for the test request instead of its command file.
const std::vector<std::string>& TestReceiptCommands();

struct TransmissionContext {
    Settings& settings;
    RunState& run;
    RequestFiles& files;
    ecrlink::EcrLink& link;
    PaymentStep& payment;
    conversion::ConversionState& conversionState;
    conversion::ConversionServices& conversionServices;
    platform::EventPump& pump;
    std::string programDir;
};

// The run of the current channel's accepted request: 0, or the failure code of the run.
int RunTransmission(TransmissionContext& c);

// Sends the request's commands. 0 completed, 1 aborted, 2 conversion failed.
int TransmitReceipt(TransmissionContext& c, const std::string& commandFilePath);

}  // namespace kalmar1::app
