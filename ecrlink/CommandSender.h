#pragma once

#include <cstdint>
#include <string>

namespace kalmar1::ecrlink {

// What the routines that talk to the register (run, dumps, totals, payment receipt) need of
// the link: one exchange at a time, and the fields it leaves behind.
class CommandSender {
public:
    virtual ~CommandSender() = default;

    // Sends one command and waits for its answer. 1 answered, 2 answered after a completion
    // wait, -1 no valid answer or an error answer, 0 a transport failure that could not be
    // repaired. `advance`: advance the sequence letter after the answer to the first
    // transmission; set false by the exchange once a second attempt begins.
    virtual int SendEcrCommand(const std::string& command, int replyKind, bool& advance) = 0;

    // The answer data of the last exchange, followed by the register's sequence letter.
    virtual const std::string& answerPayload() const = 0;
    // Status fields left by the last status-bearing answer.
    virtual int lastEcrError() const = 0;
    virtual void setLastEcrError(int number) = 0;
    virtual int receiptState() const = 0;
    virtual void setReceiptState(int state) = 0;
    virtual const std::string& keyLetter() const = 0;

    // Raw access for the data dumps, whose answer is one long frame that follows the ACK. The
    // defaults fail, so with a sender that cannot do this a dump ends with its header only.

    // Frames `command` with the current sequence letter (which is not advanced) and sends it
    // without waiting: clears the answer payload, the error number, the pending digit and the
    // completion flag, resets receiving, sends. No trace line. False when nothing was sent.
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
