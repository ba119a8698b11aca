// The link's raw access for the data dumps: the dump command goes out without the exchange's
// waits, and its answer (an ACK, then one long answer frame) is collected reply by reply.

#include "ecrlink/EcrLink.h"
#include "platform/EventPump.h"
#include "protocol/Frames.h"

namespace kalmar1::ecrlink {

using protocol::BuildFrame;

bool EcrLink::SendFrameNoWait(const std::string& command) {
    state_.answerPayload.clear();
    state_.answerLetter = 0;
    const std::optional<std::string> frame =
        BuildFrame(command, state_.sequenceLetter, settings_.dieBold);
    if (!frame) return false;
    exchange_.WSResetReceive();
    return !connection_.send(*frame).has_value();
}

bool EcrLink::SendRawBytes(const std::string& bytes) {
    return !connection_.send(bytes).has_value();
}

int EcrLink::WaitRawReply(std::int64_t timeoutMs, std::string& reply) {
    reply.clear();
    pump_.waitUntil(
        [this] { return state_.replyComplete || state_.socketError || state_.connectionLost; },
        timeoutMs);
    if (state_.replyComplete) {
        reply = state_.receiveBuffer;
        state_.rawReply = reply;
        exchange_.WSResetReceive();
        return 1;
    }
    return state_.socketError || state_.connectionLost ? -20 : 0;
}

std::int64_t EcrLink::continuationWaitMs() const {
    return state_.answerTimeoutMs;
}

}  // namespace kalmar1::ecrlink
