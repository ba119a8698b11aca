#pragma once

// One command to the register and its answer: frame, send, wait for ACK and answer frame, NAK a
// damaged answer, retry, read the status fields, wait for completion.
//
// Three attempts are shared between waits and retransmissions: a wait without reply waits again
// without resending, a NAK resends. A failed send or a garbled reply is a run-time failure: it is
// traced, the connection is re-established, and the exchange goes on at the step that failed (a
// failed send sends again, a failed wait waits again). When the connection cannot be restored
// the exchange ends with its result so far.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ecrlink/Connection.h"
#include "ecrlink/ExchangeResult.h"

namespace kalmar1::platform {
class EventPump;
}

namespace kalmar1::ecrlink {

struct LinkSettings;
struct LinkState;
class LinkEvents;
class TraceLog;

// The longest one connection attempt can take: the data mutex, then the connection itself,
// each bounded by the connection time-out, and the close and open steps around them.
std::int64_t ConnectBoundMs(int connectionTimeoutSeconds);
// The longest one exchange can take, waits, retries, reconnections and completion wait
// included, for an ordinary command (the closure "=C10" waits 65 s per reply instead of 3).
std::int64_t ExchangeBoundMs(int connectionTimeoutSeconds);

// Waits `ms` in whole steps of 100 ms (the rest is dropped), servicing events.
void WaitMilliseconds(platform::EventPump& pump, int ms);

// The result of one reply wait.
enum WaitResult : int {
    kWaitAnswered = 1,         // a valid answer frame (or ACK after a begun answer)
    kWaitCompleted = 2,        // as 1, after the completion pause
    kWaitNoReply = 0,          // nothing complete in time
    kWaitRefused = -2,         // NAK
    kWaitBroken = -20,         // socket error or lost connection while the answer's rest was due
    kWaitRuntimeFailure = -99  // the reply could not be handled; see lastFailure()
};

class Exchange {
public:
    // Where an exchange stands; Idle between exchanges.
    enum class Phase { Idle, Sending, AwaitingReply, AwaitingCompletion };

    Exchange(const LinkSettings& settings, LinkState& state, TraceLog& trace,
             Connection& connection, platform::EventPump& pump, LinkEvents& events);
    Exchange(const Exchange&) = delete;
    Exchange& operator=(const Exchange&) = delete;

    // One command and its answer. A command longer than 89 characters is never sent and gives
    // NoAnswer. The sequence letter advances after every answered command, whether the answer
    // came to the first transmission or to a retransmission: a retransmission carries the same
    // letter, so the register never executes it twice, and the next command carries a new one,
    // so the register never takes it for a repeat.
    ExchangeResult Send(const std::string& command, Wait wait = Wait::Completion);

    // Empties the receive buffer, clears the reply-complete and socket-error flags and enables
    // receiving.
    void WSResetReceive();

    // The data-arrival handler: appends while receiving is enabled and marks a complete reply.
    void onDataArrival(std::string_view bytes);

    Phase phase() const { return phase_; }
    const std::optional<LinkFailure>& lastFailure() const { return failure_; }

private:
    // One reply wait with the current ACK wait. Results as WaitResult.
    int WaitForReply(bool pause, bool completion);
    bool repair(const LinkFailure& failure);
    bool waitForFlags(std::int64_t ms);
    std::string stamp() const;

    const LinkSettings& settings_;
    LinkState& state_;
    TraceLog& trace_;
    Connection& connection_;
    platform::EventPump& pump_;
    LinkEvents& events_;
    Phase phase_ = Phase::Idle;
    std::optional<LinkFailure> failure_;
    int repairs_ = 0;
};

}  // namespace kalmar1::ecrlink
