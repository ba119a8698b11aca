#pragma once

// The shop's audit trail: which request gave which document. One line per event, appended to
// a file in the program folder and flushed to disk when a request is accepted and when it ends,
// so that after a crash the driver knows which request was cut short:
//
//     2026-12-13 09:41:07.215 accepted id=12 channel=1 start=8:1314:17656188:1 dati=8:1313:17656:31
//     2026-12-13 09:41:07.231 register id=12 document=0041 receipt=0
//     2026-12-13 09:41:07.240 first id=12 command==R1/$1.2/*2
//     2026-12-13 09:41:07.498 sale-closed id=12 document=unknown
//     2026-12-13 09:41:07.512 outcome id=12 result=0 document=0042 channel=1 delivery=pending
//     2026-12-13 09:41:07.515 delivered id=12
//     2026-12-13 09:45:01.870 told id=13 channel=1
//     2026-12-13 09:45:02.004 settled id=13 state=open document=0043
//
// A request with "accepted" and no "outcome" was interrupted. One whose outcome is pending
// and never "delivered" has a result the host has not been given yet (a full data folder). The file
// is bounded: past its size limit it is renamed to a ".1" file (the one before is dropped) when no
// request is open.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/ReceiptSettlement.h"
#include "app/RunResult.h"
#include "platform/FileIdentity.h"

namespace kalmar1::platform {
class Clock;
class FileIo;
}  // namespace kalmar1::platform

namespace kalmar1::app {

struct AcceptedRequest;

// A request the journal saw accepted and never saw end.
struct InterruptedRequest {
    std::int64_t id = 0;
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
// The identity back from its journal text; nothing for "none" or a damaged text.
std::optional<platform::FileIdentity> ParseJournalIdentity(const std::string& text);
// A request that ended, with a result that has not reached the host.
struct UndeliveredResult {
    std::int64_t id = 0;
    int channel = 0;
    // A code no result has (a damaged line) reads as an outcome the host must check.
    RunResult result = RunResult::OutcomeUnknown;
    // Its SR_START and SR_DATI when it was accepted (nothing when the journal lacks them).
    std::optional<platform::FileIdentity> start;
    std::optional<platform::FileIdentity> dati;
};

// The requests of a journal text that were accepted and have no outcome, and the highest id.
// A line whose id is not a plain positive number of at most 15 digits is skipped: a damaged
// journal never makes the next id wrap.
std::vector<InterruptedRequest> InterruptedRequests(const std::string& journalText,
                                                    std::int64_t* lastId);
// The requests of a journal text whose result is still to be given to the host.
std::vector<UndeliveredResult> UndeliveredResults(const std::string& journalText);
// Per channel (index 0 for channel 1): whether the channel's last request ended with its result
// given to the host, which may not have read it yet.
std::array<bool, 4> LastResultsGiven(const std::string& journalText);

class RequestJournal {
public:
    static constexpr std::int64_t kSizeLimit = 1024 * 1024;

    RequestJournal(std::string path, const platform::Clock& clock);

    // What the journal holds from before this start: the requests cut short.
    const std::vector<InterruptedRequest>& interrupted() const { return interrupted_; }
    // The results of before this start that did not reach the host.
    const std::vector<UndeliveredResult>& undelivered() const { return undelivered_; }
    // Per channel: the last request's result was given to the host before this start.
    const std::array<bool, 4>& lastResultsGiven() const { return lastResultsGiven_; }

    // Every line below answers whether it was written (lastError() tells why not).
    //
    // Starts a request's record; returns its id, or 0 when the record could not be written
    // (lastError() tells why): without it a crash would leave the host untold, so the request
    // must not run. Flushed to disk.
    std::int64_t accepted(const AcceptedRequest& request);
    bool registerState(std::int64_t id, const std::string& documentNumber, int receiptState);
    // Written before the command is sent: without this line, nothing of the receipt went out.
    bool firstCommand(std::int64_t id, const std::string& command);
    // The card payment is about to be asked of the service; then its answer (the payment
    // step's result). Flushed to disk: a crash in between may have charged the card.
    bool paymentAsked(std::int64_t id);
    bool paymentAnswered(std::int64_t id, int result);
    // The fiscal receipt is closed on the register as `documentNumber`, whatever follows it
    // (the payment slip). Flushed to disk. The closing answer carries no number: when it is
    // noted at once, the number is empty ("unknown") and the outcome line gives it.
    bool saleClosed(std::int64_t id, const std::string& documentNumber);
    // Ends a request's record, before its result is given to the host: `channel` and the
    // pending delivery let a start-up give it after a crash. Flushed to disk.
    bool outcome(std::int64_t id, RunResult result, const std::string& documentNumber, int channel);
    // The result is in the host's hands (or the host withdrew the request). Flushed to disk.
    bool delivered(std::int64_t id);
    // The host was told that the request was cut short (at a start-up).
    bool told(std::int64_t id);
    // How an interrupted request turned out, once the register could be asked.
    bool settled(std::int64_t id, InterruptedOutcome state, const std::string& documentNumber);

    // The calls the journal is written through (nullptr: the system's). Tests put a failing
    // disk here.
    void setFileIo(platform::FileIo* io) { io_ = io; }

    // The last failure to write, for the log (empty when none).
    const std::string& lastError() const { return lastError_; }
    const std::string& path() const { return path_; }

private:
    // False when the line could not be written whole (lastError() tells why).
    bool append(const std::string& line, bool flush);
    void rotateIfLarge();

    std::string path_;
    const platform::Clock& clock_;
    std::vector<InterruptedRequest> interrupted_;
    std::vector<UndeliveredResult> undelivered_;
    std::array<bool, 4> lastResultsGiven_{};
    std::int64_t lastId_ = 0;
    std::string lastError_;
    platform::FileIo* io_ = nullptr;
};

}  // namespace kalmar1::app
