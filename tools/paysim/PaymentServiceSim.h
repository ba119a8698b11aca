#pragma once

// A virtual payment service: a real HTTP/1.1 server on 127.0.0.1 that answers the payment
// request GET <base>/<segment>/<amount>[/<extra>] with a scripted outcome and records every
// request with its headers, in order. It runs on the caller's Qt event loop, so a test can
// drive the payment step and the service in one thread.

#include <QTcpServer>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kalmar1::paysim {

inline constexpr const char* kServicePath = "/WebTabardWS/api/Payment";

struct PaymentOutcome {
    enum class Kind {
        PosData,           // a NativeMethods.POSData reply; "00" approves, anything else refuses
        ExceptionMessage,  // an Error reply with Message and ExceptionMessage (HTTP 500)
        MessageOnly,       // an Error reply with Message only (HTTP 400)
        RawBody,           // `body` as it is, with `httpStatus`
        NoAnswer,          // the request is read and never answered
    };
    Kind kind = Kind::PosData;
    // Fields of the POSData reply; an empty field is sent as an empty element.
    std::string transactionResult = "00";
    std::string terminalId = "12345678";
    std::string acquirerId = "00000001";
    std::string transactionType = "SALE";
    std::string koDescription;
    std::string cardType = "1";
    std::string stan = "000123";
    std::string pan = "************1234";
    std::string authorizationCode = "A1B2C3";
    std::string operationNumber = "0042";
    std::string dataTrs = "20250305140709";
    std::string message = "An error has occurred.";
    std::string exceptionMessage = "Terminal not responding";
    std::string body;
    int httpStatus = 0;  // 0: the kind's own status
    // "gzip" or "deflate": the body is sent compressed so, with its Content-Encoding, when the
    // request's Accept-Encoding offers that coding. Empty: never compressed.
    std::string contentEncoding;
    int delayMs = 0;  // the answer leaves after this long
};

struct RecordedRequest {
    std::string method;
    std::string target;  // as sent, still percent-encoded
    std::vector<std::pair<std::string, std::string>> headers;
    // The payment fields of the target, decoded; `valid` when it had the expected shape.
    bool valid = false;
    std::string segment;
    std::string amount;
    std::string extra;
};

// The body of a POSData reply for `outcome`.
std::string PosDataXml(const PaymentOutcome& outcome);

// `body` compressed with "gzip" or "deflate" (the zlib form); nothing for another coding.
std::optional<std::string> Compress(const std::string& body, const std::string& coding);

class PaymentServiceSim {
public:
    PaymentServiceSim();
    ~PaymentServiceSim();
    PaymentServiceSim(const PaymentServiceSim&) = delete;
    PaymentServiceSim& operator=(const PaymentServiceSim&) = delete;

    // Binds 127.0.0.1 on `port` (0: a free port).
    bool listen(quint16 port = 0);
    // Stops listening and drops open connections: the service is down.
    void close();
    quint16 port() const { return port_; }
    // The service address to configure: http://127.0.0.1:<port>/WebTabardWS/api/Payment
    std::string address() const;

    // The outcome of every following request.
    void setOutcome(const PaymentOutcome& outcome) { outcome_ = outcome; }
    const std::vector<RecordedRequest>& requests() const { return requests_; }
    // Called for each request once it has been read, before it is answered.
    std::function<void(const RecordedRequest&)> onRequest;

private:
    void accept();
    void serve(class QTcpSocket* socket);

    QTcpServer server_;
    quint16 port_ = 0;
    PaymentOutcome outcome_;
    std::vector<RecordedRequest> requests_;
};

}  // namespace kalmar1::paysim
