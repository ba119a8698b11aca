#pragma once

// The one owner of a request's life: scan, identify, run, finish. A cycle is in one phase at a
// time; while it is not idle it refuses to start another (a timer tick, a folder event or a
// click that arrives inside one of its waits is held by the trigger and served afterwards). It
// never arms a timer: it returns what happened, and the trigger re-arms from that.
//
// What the host reads is decided here alone: the run's result becomes SR_ERR or FINESCO when
// the run has ended, written before SR_START is removed, and only for the SR_START the scan
// accepted. A register error in the middle of a run is shown and noted, but the request ends
// with the run, never before it.

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/AcceptedRequest.h"
#include "app/RegisterWork.h"
#include "app/RequestJournal.h"
#include "app/RequestOwnership.h"
#include "app/RunResult.h"
#include "app/RunServices.h"

namespace kalmar1::dump {
struct DumpStatusState;
}

namespace kalmar1::app {

class StationView;

// Who wants to hear how runs and identifications ended (the health figures).
struct CycleObservers {
    std::function<void(int channel, RunResult result)> runFinished;
    std::function<void(int channel, bool identified)> identificationFinished;
    // Something an operator must act on, under a key of its own ("open-receipt",
    // "channel-2-off", ...): `why` says what and what to do; an empty `why` clears the key.
    std::function<void(const std::string& key, const std::string& why)> attention;
    // A request ended without a run (its SR_START came before its SR_DATI); `errMessage` is
    // what the host reads in SR_ERR.
    std::function<void(int channel, const std::string& errMessage)> requestRefused;
};

// What one cycle came to, for the trigger to re-arm from.
struct CycleOutcome {
    enum class Kind {
        Idle,                  // nothing run (an idle scan, or the cycle was busy or closing)
        Identified,            // a channel was identified
        IdentificationFailed,  // the register could not be identified
        Ran,                   // a request was run and ended
    };
    Kind kind = Kind::Idle;
    int channel = 0;
    RunResult result = RunResult::Completed;  // of a run
    // Come back for another scan after this long even when nothing happens in the folder (a
    // result waiting to be written, a request signal not yet told apart); 0: no need.
    std::int64_t scanAgainAfterMs = 0;
};

class RequestCycle {
public:
    RequestCycle(RunServices& services, dump::DumpStatusState& dumpStatus, StationView& view,
                 CycleObservers& observers)
        : s_(services),
          dumpStatus_(dumpStatus),
          view_(view),
          observers_(observers),
          ownWork_(services),
          work_(&ownWork_) {}

    // What the cycle is doing. Identifying and running happen inside a scan; an exclusive
    // action ("Reset Connessione") is a phase of its own.
    enum class Phase { Idle, Scanning, Identifying, Running, Exclusive };
    Phase phase() const { return phase_; }
    bool busy() const { return phase_ != Phase::Idle; }

    // Who does the register's side of identifications and runs: the cycle's own work through
    // the link, unless another is given.
    void useRegisterWork(RegisterWork& work) { work_ = &work; }
    RegisterWork& ownRegisterWork() { return ownWork_; }

    // Runs an action that uses the connection ("Reset Connessione") as if it were a cycle, so
    // that no scan starts inside its waits. False when a cycle is busy (nothing was run).
    bool runExclusive(const std::function<void()>& action);
    // The request being run, while a run is in progress.
    const std::optional<AcceptedRequest>& running() const { return running_; }

    // One scan, and the identification or run it leads to. Returns at once (Idle) while a cycle
    // is in progress or the program is closing.
    CycleOutcome ScanAndRun();

    // The scan: the request to run now, if any. An unidentified channel is identified first;
    // a failed identification ends the scan's identifications, so the next scan starts again
    // at the lowest channel.
    std::optional<AcceptedRequest> iVerifyStartPos1(CycleOutcome& identification);

    // Identifies the register for `channel`. True when identified. Refused (false) while the
    // register is in use or the program is closing.
    bool RequestEcrIdentification(int channel);

    // An error number the register reported during an exchange.
    void onRegisterError(int number);

    // A result of before this start that did not reach the host: it waits like one of this
    // run of the program.
    void setUndelivered(const AcceptedRequest& request, RunResult result, std::int64_t journalId);
    bool resultWaiting(int channel) const;

    // "Esegui Test". Written: the test request is in place for the highest enabled and
    // identified channel. Held: a cycle is busy, that channel already has a request, or a
    // host request ended there a moment ago (the host has not had the time to see its result,
    // and would take the test's SR_START for its own); the trigger asks again after the next
    // cycle or the moment. Refused: nothing to do (no channel identified).
    enum class TestRequest { Written, Held, Refused };
    TestRequest requestTestReceipt();
    // Writes a held test request once it can be; Refused when none is held or none is needed.
    TestRequest PlaceHeldTestRequest();
    bool testRequestHeld() const;
    // How long a host has to read its result before a test request may take the channel, in
    // real milliseconds: hosts read in real time, whatever the rules' time scale.
    static constexpr std::int64_t kHostReadGraceMs = 2000;

    // Requests a stop of the driver cut short; they are settled against the register once it is
    // identified (or as unknown when it cannot be).
    // `errToKeep`: the channels whose SR_ERR tells of such a request; their identification
    // leaves it in place.
    void setInterrupted(std::vector<InterruptedRequest> requests,
                        const std::array<bool, 4>& errToKeep) {
        unsettled_ = std::move(requests);
        errToKeep_ = errToKeep;
    }

private:
    // A result the host has not been given yet.
    struct WaitingResult {
        AcceptedRequest request;
        RunResult result = RunResult::Completed;
        std::int64_t journalId = 0;
    };

    CycleOutcome runRequest(const AcceptedRequest& request);
    // Ends the accepted request with the run's result: SR_ERR or FINESCO, then SR_START goes.
    // A result that cannot be written yet waits, and the request's SR_START with it; the next
    // scans try again and never run the request a second time.
    void FinishRun(const AcceptedRequest& request, RunResult result, std::int64_t journalId);
    // The register answered for `channel`: the channel is bound, the other ones switched off.
    void bindChannel(int channel, const std::string& modelAnswer);
    // SR_MATR of `channel` from the model answer. False when no record was written.
    bool WriteMatrFile(int channel, const std::string& answer);
    // Gives the host its result; false when it must wait (it is then kept).
    bool deliver(const WaitingResult& waiting);
    // Tries the waiting results again; true when one still waits.
    bool deliverWaiting();
    // Whether the SR_START of channel `n` is a request to serve now; one that may be the tail
    // of the request just ended is left alone or removed.
    bool startIsNewRequest(int n, std::int64_t& scanAgainAfterMs);
    // A journal line that could not be written: logged, and the operator is told, until the
    // journal takes a request's record again.
    void journalNotWritten(const std::string& why);
    // Tells the attention observer; an empty `why` clears the key.
    void attention(const std::string& key, const std::string& why);
    void settleInterrupted(bool registerIdentified);
    void idleScan();
    static constexpr const char* kOpenReceiptKey = "open-receipt";
    // The attention keys raised and not yet cleared.
    std::set<std::string> raised_;

    RunServices& s_;
    dump::DumpStatusState& dumpStatus_;
    StationView& view_;
    CycleObservers& observers_;
    LinkRegisterWork ownWork_;
    RegisterWork* work_;
    Phase phase_ = Phase::Idle;
    // The request being run, while a run is in progress.
    std::optional<AcceptedRequest> running_;
    // The identity of the SR_START written by "Esegui Test" (nothing when no test is pending).
    std::optional<platform::FileIdentity> testStart_;
    std::vector<InterruptedRequest> unsettled_;
    std::array<bool, 4> errToKeep_{};
    static constexpr int kSettleAfterFailures = 3;
    int failedIdentifications_ = 0;
    // When the last host request ended (monotonic ms; none yet: the lowest value).
    std::int64_t hostEndedAtMs_ = std::numeric_limits<std::int64_t>::min() / 2;
    std::array<std::optional<WaitingResult>, 4> waiting_;
    // Per channel: the request that ended last, and when its channel's current SR_START was
    // first seen (0: not seen), to tell a host's late signal from a new request.
    std::array<std::optional<EndedRequest>, 4> ended_;
    std::array<std::int64_t, 4> startFirstSeenMs_{};
};

}  // namespace kalmar1::app
