#pragma once

// The one HTTP request to the payment service.

#include <QNetworkRequest>
#include <QUrl>
#include <cstdint>
#include <string>

#include "payment/PaymentServices.h"

namespace kalmar1::payment {

// How the exchange with the service ended.
enum class PaymentTransport {
    Answered,       // the service sent a response (whatever its HTTP status)
    TimedOut,       // the wait ended without a response: shut-down
    CannotConnect,  // the service could not be reached
    Failed,         // any other failure of the request
    TooLarge,       // the response passed kMaxDecodedReply: reading stopped there
};

// The GET request with the service's headers, in their order. An https address accepts only
// TLS 1.2 or later and keeps the client's certificate checks.
QNetworkRequest BuildPaymentRequest(const QUrl& url);

// Asks the service to carry out a payment of `amount` cents: GET on the service address +
// `segment` ("/" + encoded value + "/") + amount [+ "/" + extra]. Waits for the response with
// no time limit, servicing events; only shut-down ends the wait. True only when the service
// answered with a TransactionResult of exactly "00" and no Error/Message.
// `reply` receives the response body, or "Timed out." / "A connection with the server could
// not be established" / kTooLargeText (a body past kMaxDecodedReply, cut off while it is read,
// so it never costs more memory than that); on any other failure a message box names it and `reply`
// is left as it was. `transport`, when given, says how the exchange ended.
bool Pagame(const std::string& segment, std::int32_t amount, std::int32_t extra, std::string& reply,
            const PaymentServices& services, PaymentTransport* transport = nullptr);

}  // namespace kalmar1::payment
