#pragma once

#include <cstdint>
#include <string>

#include "ecrlink/ExchangeResult.h"

namespace kalmar1::ecrlink {

// What the routines that talk to the register (run, dumps, totals, payment receipt) need of
// the link: one exchange at a time, each with its own result.
class CommandSender {
public:
    virtual ~CommandSender() = default;

    // Sends one command and waits for its answer; see Exchange::Send.
    virtual ExchangeResult Send(const std::string& command, Wait wait = Wait::Completion) = 0;

    // Raw access for the data dumps, whose answer is one long frame that follows the ACK. The
    // defaults fail, so with a sender that cannot do this a dump ends with its header only.

    // Frames `command` with the current sequence letter (which is not advanced) and sends it
    // without waiting: clears the answer payload, resets receiving, sends. No trace line. False
    // when nothing was sent.
    virtual bool SendFrameNoWait(const std::string& /*command*/) { return false; }
    // Sends the bytes as they are (the ACK that asks for the dump text). False when not sent.
    virtual bool SendRawBytes(const std::string& /*bytes*/) { return false; }
    // Waits up to `timeoutMs` for a complete reply (a lone NAK, or an ETX or ACK received), a
    // socket error or a lost connection. 1: the reply is in `reply` and receiving has been
    // reset; 0: time-out; -20: socket error or lost connection. No trace line.
    virtual int WaitRawReply(std::int64_t /*timeoutMs*/, std::string& reply) {
        reply.clear();
        return 0;
    }
    // The continuation wait of the exchange as it stands now (it keeps its last value), in ms.
    virtual std::int64_t continuationWaitMs() const { return 1250; }
};

}  // namespace kalmar1::ecrlink
