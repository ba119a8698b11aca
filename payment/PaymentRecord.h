#pragma once

// The state and settings of a card payment: one record per run, owned by the driver and handed
// by reference to the payment step, the payment receipt and the result file.

#include <cstdint>
#include <string>

namespace kalmar1::payment {

// The service on the local machine, used when the settings hold no address.
inline constexpr const char* kDefaultServiceAddress = "http://127.0.0.1:80/WebTabardWS/api/Payment";

// Result codes of the payment step.
inline constexpr std::int16_t kPaymentOk = 0;               // no payment asked, or approved
inline constexpr std::int16_t kPaymentNoReply = -200;       // E601
inline constexpr std::int16_t kPaymentServiceError = -201;  // E602
inline constexpr std::int16_t kPaymentRefused = -202;       // E603
inline constexpr std::int16_t kPaymentUnreachable = -203;   // E604
// The run did not let the service be asked: nothing was charged.
inline constexpr std::int16_t kPaymentNotAsked = -204;

// The transport failure texts that `errorText` carries.
inline constexpr const char* kTimedOutText = "Timed out.";
inline constexpr const char* kCannotConnectText =
    "A connection with the server could not be established";
// A reply cut off at the size limit: whatever it said is not known.
inline constexpr const char* kTooLargeText = "Reply larger than 4 MB";

// The three payment settings of KMCHKSCO.TXT (lines 18, 19 and 20).
struct PaymentSettings {
    std::string serviceAddress = kDefaultServiceAddress;  // a non-empty line 19 replaces it
    bool logPayments = false;                             // "Log Pagamento POS"
    bool noPaymentReceipt = false;                        // "Disab. Stampa Ricevuta Pag."
};

// The outcome of one payment step. Texts are the program's bytes (Windows-1252). `pan` never
// holds more than the first six and the last four digits of the card number.
struct PosPaymentRecord {
    std::string command;      // "PAGA" when the command file starts with a payment line
    std::string amountCents;  // the amount in cents, as written in the payment line
    std::string outcome;
    std::string date;
    std::string errorText;
    std::string errorDetail;  // always empty
    std::string terminalId;
    std::string acquirerId;
    std::string transactionType;
    std::string transactionResult;  // "00" is an approval
    std::string refusalText;
    std::string cardType;  // "2" asks for a signature on the payment receipt
    std::string stan;
    std::string pan;
    std::string authorizationCode;
    std::string operationNumber;
    std::string transactionDate;
};

struct PaymentState {
    PosPaymentRecord record;
    // A payment line was found in this run: the payment receipt and the payment block of
    // SR_OUT are produced only then.
    bool requested() const { return !record.command.empty(); }
};

}  // namespace kalmar1::payment
