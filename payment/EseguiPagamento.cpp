/*
 * Runs the payment step. It reads the command file's first line, parses it as a payment line,
 * checks the amount, extra value and segment, then asks the service through Pagame. The transport
 * outcome and the parsed reply are turned into a return code and into the fields of state.record.
 * Problems with the command file itself show a message and return kPaymentOk. A payment line that
 * cannot be sent fails the way a service error does.
 */
#include "payment/EseguiPagamento.h"

#include <QFile>

#include "payment/ContentEncoding.h"
#include "payment/Pagame.h"
#include "payment/PaymentReply.h"
#include "payment/PaymentText.h"
#include "payment/ReplyLog.h"
#include "platform/EventPump.h"
#include "platform/MessageSink.h"

namespace kalmar1::payment {

namespace {

enum class FirstLine { Read, Empty, Missing, Unreadable };

// Only the first line matters; it ends at CR or LF, whichever the host wrote.
FirstLine ReadFirstLine(const std::string& path, std::string& line) {
    QFile file(QFile::decodeName(path.c_str()));
    if (!file.exists()) return FirstLine::Missing;
    if (!file.open(QIODevice::ReadOnly)) return FirstLine::Unreadable;
    // A file of zero bytes counts as Empty; a file whose first line is blank is Read with an empty
    // line.
    if (file.size() == 0) return FirstLine::Empty;
    const QByteArray raw = file.readLine();
    std::string text(raw.constData(), static_cast<std::size_t>(raw.size()));
    const std::size_t end = text.find_first_of("\r\n");
    // The line is cut at the first CR or LF, so "PAGA,V100\r\n" gives "PAGA,V100". With CR-only
    // line ends, only the first line is kept, even though readLine returned more.
    line = end == std::string::npos ? text : text.substr(0, end);
    return FirstLine::Read;
}

void ShowFailure(const PaymentServices& services, const std::string& description, int number) {
    // For "Overflow" and 6 the box reads "ERRORE-CHIAMATA-POS = Overflow - 6 - 0."
    services.messages.messageBox("ERRORE-CHIAMATA-POS = " + description + " - " +
                                 std::to_string(number) + " - 0.");
}

// A payment the host asked for could not be sent: the receipt must not be printed as if it
// had been paid, so the step fails the way a service error does.
std::int16_t Unsendable(PosPaymentRecord& record, const PaymentServices& services,
                        const std::string& description, int number) {
    ShowFailure(services, description, number);
    record.transactionResult = "KO";
    record.outcome = "TRANSAZIONE ANNULLATA";
    return kPaymentServiceError;
}

std::int16_t BadNumber(NumberError e, PosPaymentRecord& record, const PaymentServices& services) {
    // Any number error other than Overflow is reported as Type mismatch, 13.
    return e == NumberError::Overflow ? Unsendable(record, services, "Overflow", 6)
                                      : Unsendable(record, services, "Type mismatch", 13);
}

}  // namespace

std::int16_t EseguiPagamento(const std::string& commandFilePath, PaymentState& state,
                             const PaymentServices& services) {
    PosPaymentRecord& record = state.record;
    // The record is cleared first, so each early return below leaves only the fields set before
    // it.
    record = PosPaymentRecord{};

    std::string first;
    switch (ReadFirstLine(commandFilePath, first)) {
        case FirstLine::Read:
            break;
        case FirstLine::Empty:
            return kPaymentOk;
        case FirstLine::Missing:
            ShowFailure(services, "File not found", 53);
            return kPaymentOk;
        case FirstLine::Unreadable:
            ShowFailure(services, "Path/File access error", 75);
            return kPaymentOk;
    }

    const PaymentLine line = ParsePaymentLine(first);
    if (!line.isPayment) return kPaymentOk;
    record.command = "PAGA";
    if (!line.hasAmount) return kPaymentOk;

    std::int32_t amount = 0;
    if (const NumberError e = ToWholeNumber(line.amount, amount); e != NumberError::None) {
        return BadNumber(e, record, services);
    }
    record.amountCents = line.amount;
    // With no extra value or a zero amount nothing is sent, although amountCents is already
    // filled.
    if (!line.hasExtra || amount == 0) return kPaymentOk;
    std::int32_t extra = 0;
    if (const NumberError e = LeadingWholeNumber(line.extra, extra); e != NumberError::None) {
        return BadNumber(e, record, services);
    }
    std::string segment;
    // Without a ",:" segment the path uses "0", which gives "/0/" below.
    if (!EncodePathSegment(line.hasSegment ? line.segment : "0", segment)) {
        return Unsendable(record, services, "Invalid procedure call or argument", 5);
    }

    std::string reply;
    PaymentTransport transport = PaymentTransport::Failed;
    // When services.asking is set and returns false, the step ends before any request is made.
    if (services.asking && !services.asking()) return kPaymentNotAsked;
    const bool approved = Pagame("/" + segment + "/", amount, extra, reply, services, &transport);
    // Pagame reports TimedOut only when the event pump was aborted before the reply finished,
    // since its wait otherwise has no limit.
    if (transport == PaymentTransport::TimedOut) {
        record.errorText = kTimedOutText;
        return kPaymentNoReply;
    }
    if (transport == PaymentTransport::CannotConnect) {
        record.errorText = kCannotConnectText;
        return kPaymentUnreachable;
    }
    if (transport == PaymentTransport::TooLarge) {
        // The service answered, but not with a reply this program can read: whether the card
        // was charged is not known, so the operator must look at the terminal.
        services.messages.logEvent(platform::LogLevel::Warning, "payment",
                                   "the payment service's reply is larger than " +
                                       std::to_string(kMaxDecodedReply) +
                                       " bytes: reading stopped, no result taken from it; check "
                                       "the payment on the terminal");
        record.errorText = kTooLargeText;
        record.transactionResult = "KO";
        record.outcome = "TRANSAZIONE ANNULLATA";
        return kPaymentServiceError;
    }

    // A Failed transport, as after a network error that Pagame showed in its own message box,
    // falls through to here and is judged on whatever reply Pagame left.
    std::int16_t code = kPaymentOk;
    const PaymentReply parsed = ReadPaymentReply(reply);
    // An exception message returns before the reply's fields are copied and before the reply log
    // is written.
    if (parsed.hasExceptionMessage) {
        record.transactionResult = "KO";
        record.outcome = "TRANSAZIONE ANNULLATA";
        return kPaymentServiceError;
    }
    if (!parsed.hasTransactionResult) {
        code = kPaymentServiceError;
        record.transactionResult = "KO";
        record.outcome = "TRANSAZIONE ANNULLATA";
    } else {
        // approved is Pagame's reading of the same reply: true only for result "00" with no error
        // message. Any other result, or an error message alongside one, gives kPaymentRefused.
        code = approved ? kPaymentOk : kPaymentRefused;
        record.transactionResult = parsed.transactionResult;
        record.outcome = parsed.transactionResult;
    }
    record.terminalId = parsed.terminalId;
    record.acquirerId = parsed.acquirerId;
    record.transactionType = parsed.transactionType;
    record.refusalText = parsed.refusalText;
    record.cardType = parsed.cardType;
    record.stan = parsed.stan;
    record.pan = MaskPan(parsed.pan);
    record.authorizationCode = parsed.authorizationCode;
    record.operationNumber = parsed.operationNumber;
    record.transactionDate = parsed.transactionDate;
    // The date keeps its cleared value unless the reply carried one, while transactionDate is
    // copied either way.
    if (parsed.hasTransactionDate) record.date = parsed.transactionDate;

    if (services.settings.logPayments) {
        LogFailure failure;
        // The log receives the reply with its card number masked. A failed write only shows a
        // message and leaves the return code unchanged.
        if (!WriteReplyLog(services.dataFolder, services.pump.clock().localNow(), record.terminalId,
                           MaskPanInReply(reply, parsed.pan), failure)) {
            ShowFailure(services, failure.description, failure.number);
        }
    }
    return code;
}

}  // namespace kalmar1::payment
