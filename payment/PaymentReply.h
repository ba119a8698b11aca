#pragma once

// Reading the payment service's XML reply. Approvals and refusals come as a root element
// "NativeMethods.POSData" with one child per field; errors as a root element "Error" with
// "Message" and/or "ExceptionMessage". Missing elements leave their fields empty.

#include <string>

namespace kalmar1::payment {

struct PaymentReply {
    bool hasErrorMessage = false;      // /Error/Message
    bool hasExceptionMessage = false;  // /Error/ExceptionMessage
    bool hasTransactionResult = false;
    bool hasTransactionDate = false;
    // Element texts as sent (not trimmed), in the program's bytes (Windows-1252).
    std::string transactionResult;
    std::string terminalId;
    std::string acquirerId;
    std::string transactionType;
    std::string refusalText;
    std::string cardType;
    std::string stan;
    std::string pan;  // as the service sent it: mask before showing or storing it
    std::string authorizationCode;
    std::string operationNumber;
    std::string transactionDate;
};

// A body that is not well-formed XML reads as a reply with no elements at all.
PaymentReply ReadPaymentReply(const std::string& body);

// Unicode text in the program's Windows-1252 bytes; characters it cannot hold become "?".
std::string ToAnsi(const std::u16string& text);

}  // namespace kalmar1::payment
