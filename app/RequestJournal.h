#pragma once

// The shop's audit trail: which request gave which document. One line per event, appended to
// a file in the program folder and flushed to disk when a request is accepted and when it ends,
// so that after a crash the driver knows which request was cut short:
//
//     2026-12-13 09:41:07.215 accepted id=12 channel=1 start=8:1314:17656188:1 dati=8:1313:17656:31
//     2026-12-13 09:41:07.231 register id=12 document=0041 receipt=0
//     2026-12-13 09:41:07.240 first id=12 command==R1/$1.2/*2
//     2026-12-13 09:41:07.498 sale-closed id=12 document=unknown
//     2026-12-13 09:41:07.512 outcome id=12 result=0 document=0042
//     2026-12-13 09:45:01.870 told id=13 channel=1
//     2026-12-13 09:45:02.004 settled id=13 state=open document=0043
//
// A request with "accepted" and no "outcome" was interrupted. The file is bounded: past its
// size limit it is renamed to a ".1" file (the one before is dropped) when no request is open.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/FileIdentity.h"

namespace kalmar1::platform {
class Clock;
}

namespace kalmar1::app {

struct AcceptedRequest;

// A request the journal saw accepted and never saw end.
struct InterruptedRequest {
    long id = 0;
    int channel = 0;
    std::string documentBefore;  // empty when the register's number was not read
    bool commandSent = false;    // whether a command of its receipt was sent
    bool told = false;           // whether a start-up has told the host already
    // The card payment: asked of the service, and whether its answer came back.
    bool paymentAsked = false;
    bool paymentAnswered = false;
    // The document number of the fiscal receipt, once the register closed it (empty before).
    std::string saleClosedDocument;
};

// A document number as the journal writes it ("unknown" when there is none).
std::string JournalDocumentNumber(const std::string& text);
// The journal's events for one line, without the time stamp; pure.
std::string JournalIdentity(const std::optional<platform::FileIdentity>& identity);
// The requests of a journal text that were accepted and have no outcome, and the highest id.
std::vector<InterruptedRequest> InterruptedRequests(const std::string& journalText, long* lastId);

class RequestJournal {
public:
    static constexpr std::int64_t kSizeLimit = 1024 * 1024;

    RequestJournal(std::string path, const platform::Clock& clock);

    // What the journal holds from before this start: the requests cut short.
    const std::vector<InterruptedRequest>& interrupted() const { return interrupted_; }

    // Starts a request's record; returns its id. Flushed to disk.
    long accepted(const AcceptedRequest& request);
    void registerState(long id, const std::string& documentNumber, int receiptState);
    // Written before the command is sent: without this line, nothing of the receipt went out.
    void firstCommand(long id, const std::string& command);
    // The card payment is about to be asked of the service; then its answer (the payment
    // step's result). Flushed to disk: a crash in between may have charged the card.
    void paymentAsked(long id);
    void paymentAnswered(long id, int result);
    // The fiscal receipt is closed on the register as `documentNumber`, whatever follows it
    // (the payment slip). Flushed to disk. The closing answer carries no number: when it is
    // noted at once, the number is empty ("unknown") and the outcome line gives it.
    void saleClosed(long id, const std::string& documentNumber);
    // Ends a request's record. Flushed to disk.
    void outcome(long id, int result, const std::string& documentNumber);
    // The host was told that the request was cut short (at a start-up).
    void told(long id);
    // How an interrupted request turned out, once the register could be asked.
    void settled(long id, const std::string& state, const std::string& documentNumber);

    // The last failure to write, for the log (empty when none).
    const std::string& lastError() const { return lastError_; }
    const std::string& path() const { return path_; }

private:
    void append(const std::string& line, bool flush);
    void rotateIfLarge();

    std::string path_;
    const platform::Clock& clock_;
    std::vector<InterruptedRequest> interrupted_;
    long lastId_ = 0;
    std::string lastError_;
};

}  // namespace kalmar1::app
