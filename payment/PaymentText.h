#pragma once

// The texts of a card payment, with no I/O: reading the payment line, the amounts, the
// request path segment, the card number mask, the payment receipt, the payment block of
// SR_OUT and the reply log names. Bytes are the program's own (Windows-1252).

#include <cstdint>
#include <string>
#include <vector>

#include "payment/PaymentRecord.h"
#include "platform/Clock.h"

namespace kalmar1::payment {

// Looks `key` up in `line`, ignoring case. When found, `value` receives what follows the key's
// first two characters up to the next "," or ";" or the end of the line.
bool GetPaymentField(const std::string& line, const std::string& key, std::string& value);

// The first line of a command file, as the payment step reads it.
struct PaymentLine {
    bool isPayment = false;  // "PAGA" within the first five characters
    bool hasSegment = false;
    std::string segment;  // ",:" value
    bool hasAmount = false;
    std::string amount;  // ",V" value
    bool hasExtra = false;
    std::string extra;  // ",P" value
};
PaymentLine ParsePaymentLine(const std::string& firstLine);

enum class NumberError { None, NotANumber, Overflow };

// A decimal text (blanks around it, an optional sign, digits with an optional fraction) as a
// 32-bit whole number, halves rounded to even. Anything else is NotANumber.
NumberError ToWholeNumber(const std::string& text, std::int32_t& out);

// The leading number of a text, as a whole number: what follows the number is ignored and a
// text without one counts as 0.
NumberError LeadingWholeNumber(const std::string& text, std::int32_t& out);

// The ",:" value as one percent-encoded path segment: letters, digits and "-._~" pass
// unchanged, every other byte is encoded, so the value cannot add a segment, a query or a
// fragment. False for "." and "..", which a server would read as a step in the path.
bool EncodePathSegment(const std::string& value, std::string& encoded);

// The request address: service address + segment + amount, then "/" + extra unless it is 0.
std::string PaymentUrl(const std::string& address, const std::string& segment, std::int32_t amount,
                       std::int32_t extra);

// A card number reduced to its first six and last four digits, the digits between replaced
// by "*". Numbers with ten digits or fewer, and numbers the terminal masked already, come
// back unchanged; characters other than digits stay where they are.
std::string MaskPan(const std::string& pan);

// The reply text with every card number shown masked: the content of each PAN element, and
// any other place where the unmasked number `pan` appears.
std::string MaskPanInReply(const std::string& reply, const std::string& pan);

// `Importo` (cents) in euro with two decimals and a decimal comma, right-aligned in 15
// characters; a longer text keeps its first 15 characters.
std::string ReceiptAmountText(const std::string& importo);

// The lines printed on the payment receipt, in order; none when no payment was requested.
std::vector<std::string> PaymentReceiptLines(const PosPaymentRecord& record);

// The register commands of the payment receipt: "=o", one printed line per text, "=c".
// Empty when no payment was requested. Text from the service cannot end a printed line
// early: ")" becomes "]" and control characters become blanks.
std::vector<std::string> PaymentReceiptCommands(const PosPaymentRecord& record);

// The payment block that closes SR_OUT, without line ends; empty when no payment was
// requested. Line breaks inside the service's texts become blanks, so each field stays on its
// own line.
std::vector<std::string> PaymentBlockLines(const PosPaymentRecord& record);

// "LOG-PAGAME-YYYYMM" and "POSDATA-YYYYMMDDHHMMSS-<TerminalId>.txt". A terminal id can only
// name a file inside the folder: characters other than letters, digits and "-._" become "_".
std::string ReplyLogFolderName(const platform::DateTime& now);
std::string ReplyLogFileName(const platform::DateTime& now, const std::string& terminalId);

}  // namespace kalmar1::payment
