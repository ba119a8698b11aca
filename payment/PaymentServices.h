#pragma once

#include <functional>
#include <string>

#include "payment/PaymentRecord.h"

namespace kalmar1::platform {
class EventPump;
class MessageSink;
}  // namespace kalmar1::platform

namespace kalmar1::payment {

// What the payment step needs of the driver: its settings, the data folder (for the reply
// logs), the one way to wait, and where message boxes go.
struct PaymentServices {
    const PaymentSettings& settings;
    const std::string& dataFolder;
    platform::EventPump& pump;
    platform::MessageSink& messages;
    // Called just before the service is asked for the payment (not when no payment is made);
    // false: the service must not be asked.
    std::function<bool()> asking = {};
};

}  // namespace kalmar1::payment
