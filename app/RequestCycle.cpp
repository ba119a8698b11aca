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

// Clears a flag when the scope ends, whichever way it ends.
class FlagScope {
public:
    explicit FlagScope(bool& flag) : flag_(flag) { flag_ = true; }
    ~FlagScope() { flag_ = false; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    bool& flag_;
};

bool ValidChannel(int n) {
    return n >= 1 && n <= kChannelCount;
}
std::size_t Index(int n) {
    return static_cast<std::size_t>(n - 1);
}

}  // namespace

CycleOutcome RequestCycle::ScanAndRun() {
    if (busy_ || p_.run.closing) return {};
    FlagScope busy(busy_);

    // A result the data folder did not take is tried again at every scan, and a scan comes
    // back for it even in a quiet folder.
    const std::int64_t resultRetryMs = deliverWaiting() ? p_.pump.clock().scaled(1000) : 0;
    CycleOutcome identification;
    std::optional<AcceptedRequest> request = iVerifyStartPos1(identification);
    if (request && !p_.files.exists(ChannelFileName("SR_DATI", request->channel))) {
        const std::string e506 = "E506: Trasmissione non avvenuta: file di input non presente";
        p_.files.EndWithError(e506, request->channel);
        if (p_.observers.requestRefused) p_.observers.requestRefused(request->channel, e506);
        request.reset();
    }
    CycleOutcome outcome = identification;
    if (request && !p_.run.identificationInProgress) {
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
    if (busy_) return false;
    FlagScope busy(busy_);
    action();
    return true;
}

std::optional<AcceptedRequest> RequestCycle::iVerifyStartPos1(CycleOutcome& identification) {
    for (int n = 1; n <= kChannelCount; ++n) {
        if (!p_.settings.channelEnabled[Index(n)]) continue;
        if (!p_.files.exists(ChannelFileName("SR_MATR", n))) {
            if (p_.run.identificationInProgress || p_.run.closing) continue;
            const bool identified = RequestEcrIdentification(n);
            identification = {identified ? CycleOutcome::Kind::Identified
                                         : CycleOutcome::Kind::IdentificationFailed,
                              n, RunResult::Completed};
            // The register did not answer: asking it again for the next channel would bind
            // whichever channel happens to be tried when it comes back.
            if (!identified) return std::nullopt;
            continue;
        }
        p_.run.currentChannel = n;
        if (!p_.files.exists(ChannelFileName("SR_START", n))) {
            startFirstSeenMs_[Index(n)] = 0;
            continue;
        }
        // The request whose result waits is not run again.
        if (waiting_[Index(n)]) continue;
        if (!startIsNewRequest(n, identification.scanAgainAfterMs)) continue;

        AcceptedRequest request;
        request.channel = n;
        request.commandFile = p_.files.channelPath("SR_DATI", n);
        request.outputFile = p_.files.channelPath("SR_OUT", n);
        request.start = platform::IdentifyFile(p_.files.channelPath("SR_START", n));
        request.dati = platform::IdentifyFile(request.commandFile);
        request.test = testStart_ && p_.run.testReceiptChannel == n && request.start == testStart_;
        p_.files.VerifyExistenceAndKill(ChannelFileName("FINESCO", n));
        p_.files.SubKillFileOut(n);
        p_.run.notYetIdentified[Index(n)] = false;
        return request;
    }
    return std::nullopt;
}

bool RequestCycle::startIsNewRequest(int n, std::int64_t& scanAgainAfterMs) {
    const platform::Clock& clock = p_.pump.clock();
    const std::int64_t now = clock.monotonicMs();
    std::int64_t& firstSeen = startFirstSeenMs_[Index(n)];
    if (firstSeen == 0) firstSeen = now;
    const ChannelFilesSeen seen{platform::IdentifyFile(p_.files.channelPath("SR_START", n)),
                                platform::IdentifyFile(p_.files.channelPath("SR_DATI", n))};
    // How hosts write is a matter of real time: the rules' time scale does not shorten it.
    switch (ClassifyStartAfterEnd(ended_[Index(n)], seen, firstSeen, now)) {
        case StartAfterEnd::Settling:
            scanAgainAfterMs = kTailSettleMs;
            return false;
        case StartAfterEnd::Tail:
            // The host wrote its signal again after its request had ended (a writer that opens
            // the file by name a second time): the result stays, the signal goes.
            p_.files.VerifyExistenceAndKill(ChannelFileName("SR_START", n));
            p_.files.LogLine(ChannelFileName("SR_START", n) +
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
    p_.run.currentChannel = request.channel;
    p_.run.runInProgress = true;
    running_ = request;
    p_.view.trayBusy(true);
    if (p_.view.windowShown()) p_.messages.statusLine("TRASMISSIONE KALMAR1 IN CORSO ..");

    // Without its journal entry a crash would leave the host untold: no entry, no run.
    const std::int64_t journalId = p_.journal.accepted(request);
    std::string documentAfter;
    RunResult result = RunResult::Completed;
    if (journalId == 0) {
        const std::string why = p_.journal.lastError();
        p_.messages.logEvent(platform::LogLevel::Warning, "journal",
                             why + "; the request is refused (E511)");
        attention(kJournalAttentionKey, "the request journal " + p_.journal.path() +
                                            " cannot be written (" + why +
                                            "): every request is refused until it can");
        result = RunResult::JournalUnwritable;
    } else if (p_.overrides.transmission) {
        attention(kJournalAttentionKey, "");
        result = p_.overrides.transmission();
    } else {
        attention(kJournalAttentionKey, "");
        TransmissionContext c{request,
                              p_.settings,
                              p_.run,
                              p_.files,
                              p_.link,
                              p_.payment,
                              p_.conversionState,
                              p_.conversionServices,
                              p_.pump,
                              p_.programDir,
                              {},
                              {},
                              &p_.journal,
                              journalId};
        result = RunTransmission(c);
        documentAfter = c.documentAfter;
    }
    // The outcome is journaled before the host is given it: a crash in between gives it at
    // the next start instead of telling the host the request was cut short.
    if (journalId != 0) {
        p_.journal.outcome(journalId, result, documentAfter, request.channel);
        if (!p_.journal.lastError().empty())
            p_.messages.logLine("journal: " + p_.journal.lastError());
    }
    p_.run.lastDocument = documentAfter;
    FinishRun(request, result, journalId);
    running_.reset();
    p_.link.CloseSocketConnection();
    // A run that ended early leaves its trace file open; it ends with the run.
    p_.link.trace().close();
    return {CycleOutcome::Kind::Ran, request.channel, result};
}

void RequestCycle::idleScan() {
    RunState& run = p_.run;
    if (!ValidChannel(run.currentChannel) || !p_.settings.link.keepAlive) return;
    if (++run.keepAliveTick > 60) {
        run.keepAliveCount = static_cast<int>(ecrlink::NextKeepAliveCount(run.keepAliveCount));
        p_.view.keepAliveCount(run.keepAliveCount);
        p_.link.RunKeepAlive(run.keepAliveCount);
        run.keepAliveTick = 0;
    }
}

void RequestCycle::FinishRun(const AcceptedRequest& request, RunResult resultCode,
                             std::int64_t journalId) {
    RunState& run = p_.run;
    if (p_.view.windowShown() && run.runInProgress) {
        p_.messages.statusLine("KALMAR1 TERMINATO : " + ResultTextsFor(resultCode).status);
        if (resultCode == RunResult::Completed) p_.messages.ecrMessage("");
    }
    if (run.runInProgress) {
        run.currentChannel = request.channel;
        const WaitingResult result{request, resultCode, journalId};
        if (!deliver(result)) waiting_[Index(request.channel)] = result;
        run.runInProgress = false;
        if (p_.observers.runFinished) p_.observers.runFinished(request.channel, resultCode);
    }
    // The fixed test receipt belongs to the test request alone: once its run has ended, in
    // success or failure, no later request is sent as the test receipt.
    if (request.test) {
        testStart_.reset();
        run.testReceiptPending = false;
        run.testReceiptChannel = 0;
    }
    if (!run.testReceiptPending) run.testCommandEnabled = true;
    p_.view.trayBusy(false);
}

bool RequestCycle::deliver(const WaitingResult& waiting) {
    const int n = waiting.request.channel;
    const std::string key = "result-" + std::to_string(n);
    const ChannelFilesSeen seen{platform::IdentifyFile(p_.files.channelPath("SR_START", n)),
                                platform::IdentifyFile(p_.files.channelPath("SR_DATI", n))};
    if (!StillTheServedRequest(waiting.request, seen)) {
        // The host gave this request up and wrote a new one: that one waits for the next scan.
        p_.files.LogLine(ChannelFileName("SR_START", n) + " replaced during the run: result " +
                         std::to_string(HostCode(waiting.result)) + " not reported");
    } else {
        p_.run.currentChannel = n;
        const bool completed = waiting.result == RunResult::Completed;
        if (completed) p_.files.SubKillDatiFile(n);
        std::optional<std::string> error;
        if (!completed) error = ResultTextsFor(waiting.result).errMessage;
        std::string why;
        if (!p_.files.EndRequest(n, error, &why)) {
            if (!waiting_[Index(n)]) {
                p_.messages.logEvent(platform::LogLevel::Warning, "request",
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
        const std::int64_t now = p_.pump.clock().monotonicMs();
        ended_[Index(n)] =
            EndedRequest{platform::IdentifyFile(p_.files.channelPath("SR_DATI", n)), now};
        // The host's reading time starts when it can see the end, not when the run ended.
        if (!waiting.request.test) hostEndedAtMs_ = now;
        startFirstSeenMs_[Index(n)] = 0;
    }
    if (waiting_[Index(n)]) attention(key, "");
    if (waiting.journalId != 0) p_.journal.delivered(waiting.journalId);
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
    if (p_.observers.attention) p_.observers.attention(key, why);
}

void RequestCycle::onRegisterError(int number) {
    const EcrErrorAction action = EcrErrorActionFor(number);
    if (action.ignored) return;
    if (p_.view.windowShown()) p_.messages.ecrMessage("ERRORE ECR N." + std::to_string(number));
    // Only a run has a request to tell. The message stands until the run's own result
    // replaces it; the request ends with the run, so that the host never reads an error for a
    // receipt that the run then completes.
    if (running_) p_.files.WriteErrFile(action.errMessage, running_->channel);
}

bool RequestCycle::RequestEcrIdentification(int channel) {
    RunState& run = p_.run;
    if (run.identificationInProgress || run.runInProgress || run.closing) return false;
    run.identificationInProgress = true;
    const int previousChannel = run.currentChannel;
    run.currentChannel = channel;
    if (p_.overrides.identification) {
        p_.overrides.identification(channel);
    } else {
        p_.link.IdentifyEcr();
    }
    if (p_.observers.identificationFinished) {
        p_.observers.identificationFinished(channel, !run.identificationInProgress);
    }
    if (!run.identificationInProgress) {
        failedIdentifications_ = 0;
        settleInterrupted(true);
        return true;
    }

    // Failed. The current channel stays on an identified channel (0 while there is none),
    // which is what the keep-alive looks at.
    run.identificationInProgress = false;
    run.notYetIdentified[Index(channel)] = true;
    // A request waiting on this channel cannot be served while the register does not answer:
    // the host is told now rather than left waiting.
    if (p_.files.exists(ChannelFileName("SR_START", channel))) {
        p_.files.EndWithError("E501: Dump non eseguito, verificare se Ecr in errore o non connesso",
                              channel);
        p_.files.LogLine("E501 on channel " + std::to_string(channel) +
                         ": the register could not be identified");
    }
    run.currentChannel = previousChannel;
    // The first attempt after a crash may meet the lock the killed driver left; only a
    // register that stays away leaves the interrupted requests unknown.
    if (++failedIdentifications_ >= kSettleAfterFailures) settleInterrupted(false);
    return false;
}

void RequestCycle::settleInterrupted(bool registerIdentified) {
    if (unsettled_.empty()) return;
    // What the register reports now, the same for every request cut short.
    RegisterReport now;
    ecrlink::EcrLink& link = p_.link;
    const bool connected = registerIdentified && !p_.overrides.identification &&
                           link.ResetReStartConnection(p_.settings.connectionTimeoutSeconds());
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
        p_.journal.settled(r.id, state, now.answered ? now.documentNow : std::string());
        p_.messages.logLine("request " + std::to_string(r.id) + " of channel " +
                            std::to_string(r.channel) +
                            ", interrupted by a stop of the driver: " + text);
    }
    // A text document (the trailing lines, the payment slip) is ours to close, and closing it
    // loses nothing; left open, it would refuse the next request.
    if (now.answered && now.open == OpenDocument::NonFiscal && anySent) {
        ecrlink::CloseOpenDocument(link);
        p_.messages.logLine("the text document left open on the register was closed");
    }
    if (connected) link.CloseSocketConnection();
    if (now.answered && now.open == OpenDocument::Fiscal) {
        const int policy = p_.settings.openReceiptPolicy;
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
        p_.messages.logEvent(platform::LogLevel::Warning, "register", why);
        if (policy != 1) attention(kOpenReceiptKey, why);
    }
    unsettled_.clear();
}

void RequestCycle::onRegisterIdentified(const std::string& answer, int result) {
    RunState& run = p_.run;
    const int n = run.currentChannel;
    const bool channelValid = ValidChannel(n);
    if (result == 0 && channelValid) {
        for (int k = 1; k <= kChannelCount; ++k) {
            if (k == n) continue;
            p_.settings.channelEnabled[Index(k)] = false;
            run.channelLocked[Index(k)] = true;
            p_.view.channelIndicator(k, false);
        }
        p_.view.settingsChanged();
        WriteMatrFile(answer);
        // The message of a run a stop cut short stays until the channel's next request ends.
        if (!errToKeep_[Index(n)]) p_.files.SubKillErrFile(n);
        errToKeep_[Index(n)] = false;
        dump::MarkDumpDone(p_.dumpStatus, n);
        if (p_.view.windowShown()) {
            p_.messages.ecrMessage(answer);
            p_.view.dumpStatus(n, dump::DumpStatusText(p_.dumpStatus, n));
        }
    }
    run.identificationInProgress = false;
    if (channelValid) run.notYetIdentified[Index(n)] = false;
}

bool RequestCycle::WriteMatrFile(const std::string& answer) {
    const int n = p_.run.currentChannel;
    if (!ValidChannel(n)) return false;
    p_.run.shownSerial = "Matricola";
    const auto serial = SerialFromModelAnswer(answer);
    if (!serial) return false;
    const auto& info = p_.link.ecrInfo();
    const bool ok = WriteLines(p_.files.channelPath("SR_MATR", n),
                               MatrLines(*serial, info.EcrReturnsEnabled, info.firmware,
                                         version::kMajor, version::kMinor, version::kRevision));
    p_.run.shownSerial = *serial;
    p_.view.serialShown(*serial);
    return ok;
}

RequestCycle::TestRequest RequestCycle::requestTestReceipt() {
    RunState& run = p_.run;
    if (!run.testCommandEnabled) return TestRequest::Refused;
    const auto& unidentified = run.notYetIdentified;
    if (unidentified[0] && unidentified[1] && unidentified[2] && unidentified[3]) {
        p_.messages.ecrMessage("DUMP NON ANCORA ESEGUITO");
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
    return p_.run.testReceiptPending && !testStart_;
}

RequestCycle::TestRequest RequestCycle::PlaceHeldTestRequest() {
    RunState& run = p_.run;
    if (!run.testReceiptPending || testStart_) return TestRequest::Refused;
    int channel = 0;
    for (int n = kChannelCount; n >= 1 && channel == 0; --n) {
        if (p_.settings.channelEnabled[Index(n)] &&
            p_.files.exists(ChannelFileName("SR_MATR", n))) {
            channel = n;
        }
    }
    if (channel == 0) return TestRequest::Refused;
    // Never over a request of the host: the test waits until the channel is free and no
    // cycle is running.
    const platform::Clock& clock = p_.pump.clock();
    if (busy_ || p_.files.exists(ChannelFileName("SR_START", channel)) ||
        clock.monotonicMs() - hostEndedAtMs_ < kHostReadGraceMs) {
        return TestRequest::Held;
    }

    WriteLines(p_.files.channelPath("SR_DATI", channel), TestReceiptBody());
    const std::string start = p_.files.channelPath("SR_START", channel);
    if (!WriteLines(start, {"00000000"})) return TestRequest::Refused;
    testStart_ = platform::IdentifyFile(start);
    run.testReceiptChannel = channel;
    return TestRequest::Written;
}

}  // namespace kalmar1::app
