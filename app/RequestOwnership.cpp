#include "app/RequestOwnership.h"

#include "app/AcceptedRequest.h"

namespace kalmar1::app {

bool SameFile(const std::optional<platform::FileIdentity>& a,
              const std::optional<platform::FileIdentity>& b) {
    if (!a || !b) return !a && !b;
    return a->device == b->device && a->inode == b->inode;
}

bool StillTheServedRequest(const AcceptedRequest& served, const ChannelFilesSeen& now) {
    // Without a command file there is no other request to answer.
    if (!now.dati || now.dati == served.dati) return true;
    return now.start && SameFile(now.start, served.start);
}

StartAfterEnd ClassifyStartAfterEnd(const std::optional<EndedRequest>& ended,
                                    const ChannelFilesSeen& now, std::int64_t firstSeenMs,
                                    std::int64_t nowMs) {
    if (!ended || !now.start) return StartAfterEnd::NewRequest;
    // A new command file makes a new request; after a success the old one is gone.
    const bool sameDati = now.dati ? now.dati == ended->dati : !ended->dati;
    if (!sameDati) return StartAfterEnd::NewRequest;
    if (nowMs - firstSeenMs < kTailSettleMs) return StartAfterEnd::Settling;
    return firstSeenMs - ended->endedAtMs <= kTailWindowMs ? StartAfterEnd::Tail
                                                           : StartAfterEnd::NewRequest;
}

}  // namespace kalmar1::app
