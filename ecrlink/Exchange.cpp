/*
 * Carries one command to the register and brings back what it came to. Bytes from the connection
 * enter through onDataArrival, which fills the shared LinkState receive buffer until
 * IsCompleteReply sets replyComplete. WaitForReply waits on that flag, classifies each reply,
 * parses the answer frame, answers bad checksums with NAK and advances the sequence letter. Send
 * frames the command, resends and reconnects on failure, reads the answer's status fields and,
 * when the register reports pending work, waits further rounds for a completion answer.
 */
#include "ecrlink/Exchange.h"

#include "ecrlink/LinkEvents.h"
#include "ecrlink/LinkSettings.h"
#include "ecrlink/LinkState.h"
#include "ecrlink/TraceLog.h"
#include "platform/EventPump.h"
#include "protocol/Commands.h"
#include "protocol/Frames.h"
#include "protocol/RegisterStates.h"
#include "protocol/StatusFields.h"

namespace kalmar1::ecrlink {

using protocol::ACK;
using protocol::AnswerFrame;
using protocol::AppendReceived;
using protocol::BuildFrame;
using protocol::ClassifyReply;
using protocol::ETX;
using protocol::IsCompleteReply;
using protocol::kMaxCommandLength;
using protocol::NAK;
using protocol::NextSequenceLetter;
using protocol::ParseAnswerFrame;
using protocol::ReadStatusFields;
using protocol::ReplyKind;
using protocol::StatusFields;

namespace {

// Reply waits one command may spend. A wait without reply uses one, and so does a refusal or
// broken answer, which also resends the frame.
constexpr int kAttempts = 3;
constexpr int kCompletionRounds = 20;
constexpr int kCompletionPauseMs = 1500;
// A register that keeps answering with lone ACKs or damaged frames restarts the wait each time;
// past this many restarts the wait counts as one without reply, so it cannot hold the driver.
constexpr int kMaxWaitRestarts = 10;
// Reconnections one exchange may make after run-time failures.
constexpr int kMaxRepairs = 3;

bool Contains(const std::string& s, char c) {
    return s.find(c) != std::string::npos;
}

}  // namespace

// Twice the connection timeout in milliseconds plus 5 seconds; a timeout of 10 seconds gives
// 25000.
std::int64_t ConnectBoundMs(int connectionTimeoutSeconds) {
    return 2 * static_cast<std::int64_t>(connectionTimeoutSeconds) * 1000 + 5000;
}

// Sums the attempts' reply waits, the allowed reconnections and the completion rounds at the
// 3000/1250 ms timeouts. With 10 seconds, each reply wait is 11 × 4250 = 46750, so 140250 + 75000
// + 20 × 48250 = 1180250 ms.
std::int64_t ExchangeBoundMs(int connectionTimeoutSeconds) {
    constexpr std::int64_t ackWait = 3000, continuationWait = 1250;
    // One reply wait, restarted at most kMaxWaitRestarts times by lone ACKs or damaged frames.
    constexpr std::int64_t replyWait = (kMaxWaitRestarts + 1) * (ackWait + continuationWait);
    return kAttempts * replyWait + kMaxRepairs * ConnectBoundMs(connectionTimeoutSeconds) +
           kCompletionRounds * (replyWait + kCompletionPauseMs);
}

// Pauses only in whole tenths of a second, rounding down: 1550 ms pauses 1500, and anything under
// 100 ms returns at once.
void WaitMilliseconds(platform::EventPump& pump, int ms) {
    if (ms < 100) return;
    pump.pause(static_cast<std::int64_t>(ms / 100) * 100);
}

Exchange::Exchange(const LinkSettings& settings, LinkState& state, TraceLog& trace,
                   Connection& connection, platform::EventPump& pump, LinkEvents& events)
    : settings_(settings),
      state_(state),
      trace_(trace),
      connection_(connection),
      pump_(pump),
      events_(events) {}

std::string Exchange::stamp() const {
    return trace_.FormatTraceTimestamp();
}

// Makes the buffer ready for the next reply; socketError is cleared, but connectionLost is left as
// it is.
void Exchange::WSResetReceive() {
    state_.receiveBuffer.clear();
    state_.replyComplete = false;
    state_.socketError = false;
    state_.receiveEnabled = true;
}

// Once a reply is complete, further bytes are dropped until WSResetReceive enables receiving
// again.
void Exchange::onDataArrival(std::string_view bytes) {
    if (!state_.receiveEnabled) return;
    AppendReceived(state_.receiveBuffer, bytes);
    if (IsCompleteReply(state_.receiveBuffer)) {
        state_.replyComplete = true;
        state_.receiveEnabled = false;
    }
}

bool Exchange::waitForFlags(std::int64_t ms) {
    return pump_.waitUntil(
        [this] { return state_.replyComplete || state_.socketError || state_.connectionLost; }, ms);
}

// Traces the failure, then reconnects. repairs_ counts across the whole exchange, so the fourth
// failure of one Send returns false without reconnecting.
bool Exchange::repair(const LinkFailure& failure) {
    if (trace_.writing()) {
        trace_.write(stamp() + " <- " + failure.description + " - " +
                     std::to_string(failure.number));
    }
    if (++repairs_ > kMaxRepairs) return false;
    return connection_.ResetReStartConnection(settings_.connectionTimeoutSeconds());
}

ExchangeResult Exchange::Send(const std::string& command, Wait wait) {
    ExchangeResult outcome;
    // Whatever way the exchange ends, it is over: the next one starts from Idle.
    struct Finish {
        Phase& phase;
        ~Finish() { phase = Phase::Idle; }
    } finish{phase_};
    phase_ = Phase::Sending;

    if (trace_.writingAny()) {
        const std::string commandLine = stamp() + " -> " + command;
        trace_.write(commandLine);
        trace_.TraceKeepAliveError(commandLine);
    }

    state_.answerPayload.clear();
    state_.answerLetter = 0;
    repairs_ = 0;
    // Cleared per exchange. WaitForReply sets it before every kWaitRuntimeFailure, and the repair
    // calls below dereference it.
    failure_.reset();

    const std::optional<std::string> frame =
        BuildFrame(command, state_.sequenceLetter, settings_.dieBold);
    if (!frame) {
        // Longer than the frame's working area: never sent.
        if (trace_.writingAny()) {
            const std::string line =
                stamp() + " <- " + "Command too long: " + std::to_string(command.size()) +
                " characters, at most " + std::to_string(kMaxCommandLength) + " - " + "-1";
            trace_.write(line);
            trace_.TraceKeepAliveError(line);
        }
        return outcome;
    }

    int attempts = kAttempts;
    bool done = false;
    int r = 0;
    while (attempts >= 1 && !done) {
        phase_ = Phase::Sending;
        WSResetReceive();
        state_.rawReply.clear();
        // A failed write reconnects and writes the same frame again, until it goes out or repair
        // gives up.
        while (const auto failed = connection_.send(*frame)) {
            failure_ = failed;
            if (!repair(*failed)) {
                outcome.kind = Reply::TransportFailure;
                outcome.failedAttempts = kAttempts - attempts;
                outcome.payload = state_.answerPayload;
                return outcome;
            }
        }
        if (trace_.writing()) trace_.write(stamp() + " -----> " + *frame);
        // Commands carrying a daily closure get 65 seconds for both the ACK and the answer's
        // continuation; all others get 3 s and 1.25 s.
        if (protocol::ecr::CarriesDailyClosure(command)) {
            state_.ackTimeoutMs = 65000;
            state_.answerTimeoutMs = 65000;
        } else {
            state_.ackTimeoutMs = 3000;
            state_.answerTimeoutMs = 1250;
        }
        phase_ = Phase::AwaitingReply;
        // With 3 attempts, three waits without reply cost 3, 2 and 1 and end without resending. A
        // refusal or broken answer breaks out so the outer loop resends while attempts remain. A
        // runtime failure reconnects and waits again at no cost.
        for (;;) {
            r = WaitForReply(false, false);
            if (r == kWaitRuntimeFailure) {
                if (!repair(*failure_)) {
                    outcome.kind = Reply::TransportFailure;
                    outcome.failedAttempts = kAttempts - attempts;
                    outcome.payload = state_.answerPayload;
                    return outcome;
                }
                continue;  // the wait failed: wait again
            }
            if (r == kWaitAnswered) {
                done = true;
                break;
            }
            --attempts;
            if (r == kWaitNoReply && attempts > 0) continue;
            break;
        }
        if (attempts < kAttempts && trace_.writingAny()) {
            const std::string line =
                stamp() + " -> " + command + " :orn_retry:--> " + std::to_string(r);
            trace_.write(line);
            trace_.TraceKeepAliveError(line);
        }
    }
    outcome.failedAttempts = kAttempts - attempts;

    if (!done) {
        if (trace_.writingAny()) {
            const std::string line =
                stamp() + " <- " + state_.answerPayload + " :orn_err:--> " + std::to_string(r);
            if (!state_.answerPayload.empty()) trace_.write(line);
            trace_.TraceKeepAliveError(line);
        }
        outcome.payload = state_.answerPayload;
        return outcome;
    }

    outcome.kind = Reply::Answered;
    if (!state_.answerPayload.empty()) {
        if (trace_.writing()) trace_.write(stamp() + " <- " + state_.answerPayload);
        if (trace_.writingKeepAlive()) {
            trace_.TraceKeepAliveError(stamp() + " <- " + state_.answerPayload + " <-- " +
                                       state_.rawReply);
        }
        if (command != protocol::ecr::kSequenceQuery) {
            // Status fields update receiptState and keyLetter only when present; an Error kind
            // also notifies events and makes the outcome a RegisterError.
            outcome.status = ReadStatusFields(state_.answerPayload);
            const StatusFields& f = outcome.status;
            if (f.hasErrorNumber) outcome.registerError = f.errorNumber;
            if (f.hasReceiptState) state_.receiptState = f.receiptState;
            if (f.hasKeyLetter) state_.keyLetter = f.keyLetter;
            if (f.kind == StatusFields::Kind::Error) {
                events_.onRegisterError(outcome.registerError);
                outcome.kind = Reply::RegisterError;
            }
        }
    }

    const bool pending = outcome.status.hasPendingDigit && outcome.status.pendingDigit == 1;
    // The completion phase is entered when the answer's pending digit is 1, or when its error
    // number is one that awaits completion.
    if (pending || protocol::AwaitsCompletion(outcome.registerError)) {
        phase_ = Phase::AwaitingCompletion;
        const bool completion = wait == Wait::Completion;
        // round advances only on waits that bring no answer; a failed repair ends the phase. The
        // outcome's status and registerError keep the first answer's values, and only kind and
        // payload follow the completion answer.
        for (int round = 0; round < kCompletionRounds;) {
            r = WaitForReply(true, completion);
            if (r == kWaitRuntimeFailure) {
                if (!repair(*failure_)) break;
                continue;  // the same round waits again
            }
            if (r == kWaitAnswered || r == kWaitCompleted) {
                if (trace_.isOpen()) trace_.writeIfOpen(stamp() + " <- " + state_.answerPayload);
                outcome.kind =
                    r == kWaitCompleted ? Reply::AnsweredAfterCompletion : Reply::Answered;
                break;
            }
            ++round;
        }
    }
    outcome.payload = state_.answerPayload;
    return outcome;
}

// Makes up to 11 passes (kMaxWaitRestarts + 1). Lone ACKs, bad-checksum frames and rests without
// ETX start a new pass, and running out of passes counts as no reply.
int Exchange::WaitForReply(bool pause, bool completion) {
    for (int restarts = 0; restarts <= kMaxWaitRestarts; ++restarts) {
        state_.rawReply.clear();
        waitForFlags(state_.ackTimeoutMs);
        if (!state_.replyComplete) return kWaitNoReply;
        state_.rawReply = state_.receiveBuffer;
        WSResetReceive();
        if (trace_.writing()) trace_.write(stamp() + " <----- " + state_.rawReply);

        std::string joined;  // a begun answer and its rest
        std::string_view answer;
        switch (ClassifyReply(state_.rawReply)) {
            case ReplyKind::AnswerFrame:
                answer = state_.rawReply;
                break;
            case ReplyKind::NoReply:
                return kWaitNoReply;
            case ReplyKind::Refused:
                return kWaitRefused;
            case ReplyKind::AckOnly:
                continue;  // the answer frame is still to come
            case ReplyKind::AnswerBegun: {
                // Keep the begun part: a frame split by the network is checked whole.
                const std::string begun = state_.rawReply;
                state_.rawReply.clear();
                // The rest of a begun answer gets the answer timeout. A rest without ETX that
                // holds an ACK counts as answered without parsing, and answerPayload is left as it
                // was.
                waitForFlags(state_.answerTimeoutMs);
                if (state_.socketError || state_.connectionLost) return kWaitBroken;
                if (!state_.replyComplete) return kWaitNoReply;
                state_.rawReply = state_.receiveBuffer;
                WSResetReceive();
                if (trace_.writing()) trace_.write(stamp() + " <------- " + state_.rawReply);
                if (!Contains(state_.rawReply, ETX)) {
                    if (Contains(state_.rawReply, ACK)) return kWaitAnswered;
                    continue;
                }
                joined = begun + state_.rawReply;
                answer = joined;
                break;
            }
        }

        std::optional<AnswerFrame> frame = ParseAnswerFrame(answer, settings_.dieBold);
        if (!frame) {
            // An unparsable frame becomes a run-time failure so that Send reconnects; this
            // description and number are what the trace then shows.
            failure_ = LinkFailure{"Invalid procedure call or argument", 5};
            return kWaitRuntimeFailure;
        }
        state_.answerPayload = std::move(frame->payload);
        state_.answerLetter = state_.answerPayload.empty() ? 0 : state_.answerPayload.back();
        // A bad checksum is answered with NAK, and the next pass waits for the resent frame; the
        // payload already holds the damaged frame's content.
        if (!frame->checksumValid) {
            if (const auto failed = connection_.send(std::string(1, NAK))) {
                failure_ = failed;
                return kWaitRuntimeFailure;
            }
            if (trace_.writing()) trace_.write(stamp() + " -----> " + "Nack");
            continue;
        }
        // Only a valid frame advances the sequence letter used by the next command.
        state_.sequenceLetter = NextSequenceLetter(state_.sequenceLetter);
        if (pause && completion) {
            WaitMilliseconds(pump_, kCompletionPauseMs);
            return kWaitCompleted;
        }
        return kWaitAnswered;
    }
    return kWaitNoReply;
}

}  // namespace kalmar1::ecrlink
