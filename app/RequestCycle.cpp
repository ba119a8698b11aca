#include "app/RequestCycle.h"

#include <Version.h>

#include "app/Health.h"
#include "app/ReceiptSettlement.h"
#include "app/RequestFiles.h"
#include "app/ResultTexts.h"
#include "app/RunResult.h"
#include "app/RunState.h"
#include "app/Settings.h"
#include "app/StationView.h"
#include "app/Transmission.h"
#include "dump/DumpStatus.h"
#include "ecrlink/EcrLink.h"
#include "ecrlink/QueryAnswers.h"
#include "ecrlink/RegisterPreparation.h"
#include "platform/Clock.h"
#include "platform/EventPump.h"
#include "platform/MessageSink.h"
#include "protocol/Commands.h"

namespace kalmar1::app {

namespace {

// Puts the cycle in a phase for a scope, and back in the phase it was in when the scope ends,
// whichever way it ends.
class PhaseScope {
public:
    PhaseScope(RequestCycle::Phase& phase, RequestCycle::Phase now)
        : phase_(phase), before_(phase) {
        phase_ = now;
    }
    ~PhaseScope() { phase_ = before_; }
    PhaseScope(const PhaseScope&) = delete;
    PhaseScope& operator=(const PhaseScope&) = delete;

private:
    RequestCycle::Phase& phase_;
    RequestCycle::Phase before_;
};

bool ValidChannel(int n) {
    return n >= 1 && n <= kChannelCount;
}
std::size_t Index(int n) {
    return static_cast<std::size_t>(n - 1);
}

}  // namespace

CycleOutcome RequestCycle::ScanAndRun() {
    if (busy() || s_.run.closing) return {};
    PhaseScope scanning(phase_, Phase::Scanning);

    // A result the data folder did not take is tried again at every scan, and a scan comes
    // back for it even in a quiet folder.
    const std::int64_t resultRetryMs = deliverWaiting() ? s_.pump.clock().scaled(1000) : 0;
    CycleOutcome identification;
    std::optional<AcceptedRequest> request = iVerifyStartPos1(identification);
    if (request && !s_.files.exists(ChannelFileName("SR_DATI", request->channel))) {
        const std::string e506 = "E506: Trasmissione non avvenuta: file di input non presente";
        s_.files.EndWithError(e506, request->channel);
        if (observers_.requestRefused) observers_.requestRefused(request->channel, e506);
        request.reset();
    }
    CycleOutcome outcome = identification;
    if (request) {
        outcome = runRequest(*request);
        // A receipt left open refuses every request until someone closes it: the operator must
        // know. A printed receipt shows the register free again.
        if (outcome.result == RunResult::ReceiptLeftOpen) {
            attention(kOpenReceiptKey,
                      "a receipt is open on the register: every request gets E503 until it is "
                      "closed or voided at the register's keypad");
        } else if (outcome.result == RunResult::Completed) {
            attention(kOpenReceiptKey, "");
        }
    } else {
        idleScan();
    }
    if (resultRetryMs > 0 &&
        (outcome.scanAgainAfterMs == 0 || resultRetryMs < outcome.scanAgainAfterMs))
        outcome.scanAgainAfterMs = resultRetryMs;
    return outcome;
}

bool RequestCycle::runExclusive(const std::function<void()>& action) {
    if (busy()) return false;
    PhaseScope exclusive(phase_, Phase::Exclusive);
    action();
    return true;
}

std::optional<AcceptedRequest> RequestCycle::iVerifyStartPos1(CycleOutcome& identification) {
    for (int n = 1; n <= kChannelCount; ++n) {
        if (!s_.settings.channelEnabled[Index(n)]) continue;
        if (!s_.files.exists(ChannelFileName("SR_MATR", n))) {
            if (s_.run.closing) continue;
            const bool identified = RequestEcrIdentification(n);
            identification = {identified ? CycleOutcome::Kind::Identified
                                         : CycleOutcome::Kind::IdentificationFailed,
                              n, RunResult::Completed};
            // The register did not answer: asking it again for the next channel would bind
            // whichever channel happens to be tried when it comes back.
            if (!identified) return std::nullopt;
            continue;
        }
        s_.run.currentChannel = n;
        if (!s_.files.exists(ChannelFileName("SR_START", n))) {
            startFirstSeenMs_[Index(n)] = 0;
            continue;
        }
        // The request whose result waits is not run again.
        if (waiting_[Index(n)]) continue;
        if (!startIsNewRequest(n, identification.scanAgainAfterMs)) continue;

        AcceptedRequest request;
        request.channel = n;
        request.commandFile = s_.files.channelPath("SR_DATI", n);
        request.outputFile = s_.files.channelPath("SR_OUT", n);
        request.start = platform::IdentifyFile(s_.files.channelPath("SR_START", n));
        request.dati = platform::IdentifyFile(request.commandFile);
        request.test = testStart_ && s_.run.testReceiptChannel == n && request.start == testStart_;
        s_.files.VerifyExistenceAndKill(ChannelFileName("FINESCO", n));
        s_.files.SubKillFileOut(n);
        s_.run.notYetIdentified[Index(n)] = false;
        return request;
    }
    return std::nullopt;
}

bool RequestCycle::startIsNewRequest(int n, std::int64_t& scanAgainAfterMs) {
    const platform::Clock& clock = s_.pump.clock();
    const std::int64_t now = clock.monotonicMs();
    std::int64_t& firstSeen = startFirstSeenMs_[Index(n)];
    if (firstSeen == 0) firstSeen = now;
    const ChannelFilesSeen seen{platform::IdentifyFile(s_.files.channelPath("SR_START", n)),
                                platform::IdentifyFile(s_.files.channelPath("SR_DATI", n))};
    // How hosts write is a matter of real time: the rules' time scale does not shorten it.
    switch (ClassifyStartAfterEnd(ended_[Index(n)], seen, firstSeen, now)) {
        case StartAfterEnd::Settling:
            scanAgainAfterMs = kTailSettleMs;
            return false;
        case StartAfterEnd::Tail:
            // The host wrote its signal again after its request had ended (a writer that opens
            // the file by name a second time): the result stays, the signal goes.
            s_.files.VerifyExistenceAndKill(ChannelFileName("SR_START", n));
            s_.files.LogLine(ChannelFileName("SR_START", n) +
                             " written again after its request ended: removed, the result stays");
            // The host sees its request end only now: its reading time starts again.
            hostEndedAtMs_ = now;
            firstSeen = 0;
            ended_[Index(n)].reset();
            return false;
        case StartAfterEnd::NewRequest:
            break;
    }
    firstSeen = 0;
    ended_[Index(n)].reset();
    return true;
}

CycleOutcome RequestCycle::runRequest(const AcceptedRequest& request) {
    PhaseScope running(phase_, Phase::Running);
    s_.run.currentChannel = request.channel;
    running_ = request;
    view_.trayBusy(true);
    if (view_.windowShown()) s_.messages.statusLine("TRASMISSIONE KALMAR1 IN CORSO ..");

    // Without its journal entry a crash would leave the host untold: no entry, no run.
    RequestRun run(request, s_.journal.accepted(request));
    RunResult result = RunResult::Completed;
    if (run.journalId == 0) {
        const std::string why = s_.journal.lastError();
        s_.messages.logEvent(platform::LogLevel::Warning, "journal",
                             why + "; the request is refused (E511)");
        attention(kJournalAttentionKey, "the request journal " + s_.journal.path() +
                                            " cannot be written (" + why +
                                            "): every request is refused until it can");
        result = RunResult::JournalUnwritable;
    } else {
        attention(kJournalAttentionKey, "");
        result = work_->run(run);
    }
    // The outcome is journaled before the host is given it: a crash in between gives it at
    // the next start instead of telling the host the request was cut short.
    if (!run.journalFailure.empty()) journalNotWritten(run.journalFailure);
    if (run.journalId != 0 &&
        !s_.journal.outcome(run.journalId, result, run.documentAfter, request.channel))
        journalNotWritten(s_.journal.lastError());
    s_.run.lastDocument = run.documentAfter;
    FinishRun(request, result, run.journalId);
    running_.reset();
    s_.link.CloseSocketConnection();
    // A run that ended early leaves its trace file open; it ends with the run.
    s_.link.trace().close();
    return {CycleOutcome::Kind::Ran, request.channel, result};
}

void RequestCycle::idleScan() {
    RunState& run = s_.run;
    if (!ValidChannel(run.currentChannel) || !s_.settings.link.keepAlive) return;
    if (++run.keepAliveTick > 60) {
        run.keepAliveCount = static_cast<int>(ecrlink::NextKeepAliveCount(run.keepAliveCount));
        view_.keepAliveCount(run.keepAliveCount);
        s_.link.RunKeepAlive(run.keepAliveCount);
        run.keepAliveTick = 0;
    }
}

void RequestCycle::FinishRun(const AcceptedRequest& request, RunResult resultCode,
                             std::int64_t journalId) {
    RunState& run = s_.run;
    if (view_.windowShown()) {
        s_.messages.statusLine("KALMAR1 TERMINATO : " + ResultTextsFor(resultCode).status);
        if (resultCode == RunResult::Completed) s_.messages.ecrMessage("");
    }
    const WaitingResult result{request, resultCode, journalId};
    if (!deliver(result)) waiting_[Index(request.channel)] = result;
    if (observers_.runFinished) observers_.runFinished(request.channel, resultCode);
    // The fixed test receipt belongs to the test request alone: once its run has ended, in
    // success or failure, no later request is sent as the test receipt.
    if (request.test) {
        testStart_.reset();
        run.testReceiptPending = false;
        run.testReceiptChannel = 0;
    }
    if (!run.testReceiptPending) run.testCommandEnabled = true;
    view_.trayBusy(false);
}

bool RequestCycle::deliver(const WaitingResult& waiting) {
    const int n = waiting.request.channel;
    const std::string key = "result-" + std::to_string(n);
    const ChannelFilesSeen seen{platform::IdentifyFile(s_.files.channelPath("SR_START", n)),
                                platform::IdentifyFile(s_.files.channelPath("SR_DATI", n))};
    if (!StillTheServedRequest(waiting.request, seen)) {
        // The host gave this request up and wrote a new one: that one waits for the next scan.
        s_.files.LogLine(ChannelFileName("SR_START", n) + " replaced during the run: result " +
                         std::to_string(HostCode(waiting.result)) + " not reported");
    } else {
        const bool completed = waiting.result == RunResult::Completed;
        if (completed) s_.files.SubKillDatiFile(n);
        std::optional<std::string> error;
        if (!completed) error = ResultTextsFor(waiting.result).errMessage;
        std::string why;
        if (!s_.files.EndRequest(n, error, &why)) {
            if (!waiting_[Index(n)]) {
                s_.messages.logEvent(platform::LogLevel::Warning, "request",
                                     "the result of channel " + std::to_string(n) +
                                         " cannot be written (" + why +
                                         "): it waits, and the request "
                                         "is not run again");
            }
            attention(key, "the result of the request of channel " + std::to_string(n) +
                               " cannot be written (" + why +
                               "): free the data folder; the host is told as soon as it can be");
            return false;
        }
        // What the request leaves: no SR_DATI after a success, the kept one after a failure.
        const std::int64_t now = s_.pump.clock().monotonicMs();
        ended_[Index(n)] =
            EndedRequest{platform::IdentifyFile(s_.files.channelPath("SR_DATI", n)), now};
        // The host's reading time starts when it can see the end, not when the run ended.
        if (!waiting.request.test) hostEndedAtMs_ = now;
        startFirstSeenMs_[Index(n)] = 0;
    }
    if (waiting_[Index(n)]) attention(key, "");
    if (waiting.journalId != 0 && !s_.journal.delivered(waiting.journalId))
        journalNotWritten(s_.journal.lastError());
    return true;
}

bool RequestCycle::deliverWaiting() {
    bool stillWaiting = false;
    for (std::optional<WaitingResult>& waiting : waiting_) {
        if (!waiting) continue;
        if (deliver(*waiting)) {
            waiting.reset();
        } else {
            stillWaiting = true;
        }
    }
    return stillWaiting;
}

void RequestCycle::setUndelivered(const AcceptedRequest& request, RunResult result,
                                  std::int64_t journalId) {
    const WaitingResult waiting{request, result, journalId};
    if (!deliver(waiting)) waiting_[Index(request.channel)] = waiting;
}

bool RequestCycle::resultWaiting(int channel) const {
    return ValidChannel(channel) && waiting_[Index(channel)].has_value();
}

void RequestCycle::attention(const std::string& key, const std::string& why) {
    // A key is cleared only once it was raised, so that listeners hear changes, not every run.
    if (why.empty() && raised_.erase(key) == 0) return;
    if (!why.empty()) raised_.insert(key);
    if (observers_.attention) observers_.attention(key, why);
}

void RequestCycle::journalNotWritten(const std::string& why) {
    s_.messages.logEvent(platform::LogLevel::Warning, "journal",
                         why + "; a line of the request journal is missing");
    attention(kJournalAttentionKey, "the request journal " + s_.journal.path() +
                                        " cannot be written (" + why +
                                        "): after a crash the host may not be told what became "
                                        "of its request");
}

void RequestCycle::onRegisterError(int number) {
    const EcrErrorAction action = EcrErrorActionFor(number);
    if (action.ignored) return;
    if (view_.windowShown()) s_.messages.ecrMessage("ERRORE ECR N." + std::to_string(number));
    // Only a run has a request to tell. The message stands until the run's own result
    // replaces it; the request ends with the run, so that the host never reads an error for a
    // receipt that the run then completes.
    if (running_) s_.files.WriteErrFile(action.errMessage, running_->channel);
}

bool RequestCycle::RequestEcrIdentification(int channel) {
    // Inside a scan, or called on its own; never while the register is in use.
    if ((phase_ != Phase::Idle && phase_ != Phase::Scanning) || s_.run.closing) return false;
    PhaseScope identifying(phase_, Phase::Identifying);
    const ecrlink::Identification identification = work_->identify(channel);
    const ecrlink::Identified* identified = ecrlink::IdentifiedIn(identification);
    if (identified) bindChannel(channel, identified->modelAnswer);
    if (observers_.identificationFinished)
        observers_.identificationFinished(channel, identified != nullptr);
    if (identified) {
        failedIdentifications_ = 0;
        settleInterrupted(true);
        return true;
    }

    // Failed. The current channel stays on an identified channel (0 while there is none),
    // which is what the keep-alive looks at.
    s_.run.notYetIdentified[Index(channel)] = true;
    // A request waiting on this channel cannot be served while the register does not answer:
    // the host is told now rather than left waiting.
    if (s_.files.exists(ChannelFileName("SR_START", channel))) {
        s_.files.EndWithError("E501: Dump non eseguito, verificare se Ecr in errore o non connesso",
                              channel);
        s_.files.LogLine("E501 on channel " + std::to_string(channel) +
                         ": the register could not be identified (" +
                         std::get<ecrlink::NotIdentified>(identification).cause + ")");
    }
    // The first attempt after a crash may meet the lock the killed driver left; only a
    // register that stays away leaves the interrupted requests unknown.
    if (++failedIdentifications_ >= kSettleAfterFailures) settleInterrupted(false);
    return false;
}

void RequestCycle::settleInterrupted(bool registerIdentified) {
    if (unsettled_.empty()) return;
    // What the register reports now, the same for every request cut short.
    RegisterReport now;
    ecrlink::EcrLink& link = s_.link;
    const bool connected = registerIdentified && work_->connectForQuestions();
    if (const ecrlink::ExchangeResult status =
            connected ? link.Send(protocol::ecr::StatusQuery()) : ecrlink::ExchangeResult{};
        status.answered()) {
        now.answered = true;
        now.documentNow = ecrlink::StatusNumberText(status.payload);
        now.open = OpenDocumentOf(link.receiptState());
    }
    const std::string number = JournalDocumentNumber(now.documentNow);
    bool anySent = false;
    std::optional<long> ourOpenReceipt;
    for (const InterruptedRequest& r : unsettled_) {
        RegisterReport report = now;
        report.commandSent = r.commandSent;
        report.documentBefore = r.documentBefore;
        report.saleClosed = !r.saleClosedDocument.empty();
        anySent = anySent || r.commandSent;
        const InterruptedOutcome state = SettleInterrupted(report);
        std::string text;
        switch (state) {
            case InterruptedOutcome::Completed:
                text = report.saleClosed ? "its sale was closed on the register"
                                         : "completed as document " + number;
                break;
            case InterruptedOutcome::LeftOpen:
                text = "a receipt is left open on the register (document " + number + ")";
                if (OpenReceiptIsOurs(report)) ourOpenReceipt = r.id;
                break;
            case InterruptedOutcome::NotPrinted:
                text = r.commandSent ? "no document was printed"
                                     : "no command of its receipt had been sent";
                break;
            case InterruptedOutcome::Unknown:
                text = now.answered ? "the last document is " + number
                                    : "the register could not be asked";
                break;
        }
        if (r.paymentAsked && !r.paymentAnswered)
            text += "; the card payment was asked and never answered: the card may be charged";
        if (!s_.journal.settled(r.id, state, now.answered ? now.documentNow : std::string()))
            journalNotWritten(s_.journal.lastError());
        s_.messages.logLine("request " + std::to_string(r.id) + " of channel " +
                            std::to_string(r.channel) +
                            ", interrupted by a stop of the driver: " + text);
    }
    // A text document (the trailing lines, the payment slip) is ours to close, and closing it
    // loses nothing; left open, it would refuse the next request.
    if (now.answered && now.open == OpenDocument::NonFiscal && anySent) {
        ecrlink::CloseOpenDocument(link);
        s_.messages.logLine("the text document left open on the register was closed");
    }
    if (connected) link.CloseSocketConnection();
    if (now.answered && now.open == OpenDocument::Fiscal) {
        const int policy = s_.settings.openReceiptPolicy;
        const std::string whose =
            ourOpenReceipt ? "the receipt of request " + std::to_string(*ourOpenReceipt) +
                                 ", cut short by a stop of the driver, is open on the register"
                           : "a receipt is open on the register";
        const std::string then =
            policy == 1   ? "the next request voids it first"
            : policy == 2 ? "every request gets E503 until it is closed or voided at the "
                            "register's keypad"
                          : "the next request is printed into it: void it at the register's "
                            "keypad unless that is wanted";
        const std::string why = whose + " (document " + number + "): " + then;
        s_.messages.logEvent(platform::LogLevel::Warning, "register", why);
        if (policy != 1) attention(kOpenReceiptKey, why);
    }
    unsettled_.clear();
}

void RequestCycle::bindChannel(int n, const std::string& answer) {
    if (!ValidChannel(n)) return;
    RunState& run = s_.run;
    run.currentChannel = n;
    for (int k = 1; k <= kChannelCount; ++k) {
        if (k == n) continue;
        s_.settings.channelEnabled[Index(k)] = false;
        run.channelLocked[Index(k)] = true;
        view_.channelIndicator(k, false);
    }
    view_.settingsChanged();
    WriteMatrFile(n, answer);
    // The message of a run a stop cut short stays until the channel's next request ends.
    if (!errToKeep_[Index(n)]) s_.files.SubKillErrFile(n);
    errToKeep_[Index(n)] = false;
    dump::MarkDumpDone(dumpStatus_, n);
    if (view_.windowShown()) {
        s_.messages.ecrMessage(answer);
        view_.dumpStatus(n, dump::DumpStatusText(dumpStatus_, n));
    }
    run.notYetIdentified[Index(n)] = false;
}

bool RequestCycle::WriteMatrFile(int n, const std::string& answer) {
    s_.run.shownSerial = "Matricola";
    const auto serial = SerialFromModelAnswer(answer);
    if (!serial) return false;
    const auto& info = s_.link.ecrInfo();
    const bool ok = WriteLines(s_.files.channelPath("SR_MATR", n),
                               MatrLines(*serial, info.EcrReturnsEnabled, info.firmware,
                                         version::kMajor, version::kMinor, version::kRevision));
    s_.run.shownSerial = *serial;
    view_.serialShown(*serial);
    return ok;
}

RequestCycle::TestRequest RequestCycle::requestTestReceipt() {
    RunState& run = s_.run;
    if (!run.testCommandEnabled) return TestRequest::Refused;
    const auto& unidentified = run.notYetIdentified;
    if (unidentified[0] && unidentified[1] && unidentified[2] && unidentified[3]) {
        s_.messages.ecrMessage("DUMP NON ANCORA ESEGUITO");
        return TestRequest::Refused;
    }
    run.testReceiptPending = true;
    run.testCommandEnabled = false;
    const TestRequest placed = PlaceHeldTestRequest();
    if (placed == TestRequest::Refused) {
        run.testReceiptPending = false;
        run.testCommandEnabled = true;
    }
    return placed;
}

bool RequestCycle::testRequestHeld() const {
    return s_.run.testReceiptPending && !testStart_;
}

RequestCycle::TestRequest RequestCycle::PlaceHeldTestRequest() {
    RunState& run = s_.run;
    if (!run.testReceiptPending || testStart_) return TestRequest::Refused;
    int channel = 0;
    for (int n = kChannelCount; n >= 1 && channel == 0; --n) {
        if (s_.settings.channelEnabled[Index(n)] &&
            s_.files.exists(ChannelFileName("SR_MATR", n))) {
            channel = n;
        }
    }
    if (channel == 0) return TestRequest::Refused;
    // Never over a request of the host: the test waits until the channel is free and no
    // cycle is running.
    const platform::Clock& clock = s_.pump.clock();
    if (busy() || s_.files.exists(ChannelFileName("SR_START", channel)) ||
        clock.monotonicMs() - hostEndedAtMs_ < kHostReadGraceMs) {
        return TestRequest::Held;
    }

    WriteLines(s_.files.channelPath("SR_DATI", channel), TestReceiptBody());
    const std::string start = s_.files.channelPath("SR_START", channel);
    if (!WriteLines(start, {"00000000"})) return TestRequest::Refused;
    testStart_ = platform::IdentifyFile(start);
    run.testReceiptChannel = channel;
    return TestRequest::Written;
}

}  // namespace kalmar1::app
