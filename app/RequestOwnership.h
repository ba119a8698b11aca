#pragma once

// Which request the files of a channel belong to. A request is the existence of its SR_START
// together with the SR_DATI the run read: hosts create SR_START empty and write it a moment
// later, touch it, or remove it and write it again while the request runs, and none of that
// makes another request. Only a new SR_DATI does.
//
// Pure: the callers identify the files and keep the times.

#include <cstdint>
#include <optional>

#include "platform/FileIdentity.h"

namespace kalmar1::app {

struct AcceptedRequest;

// SR_START and SR_DATI of a channel as seen at one moment (nothing: no such file).
struct ChannelFilesSeen {
    std::optional<platform::FileIdentity> start;
    std::optional<platform::FileIdentity> dati;
};

// Whether two identities name the same file, whatever was written to it since.
bool SameFile(const std::optional<platform::FileIdentity>& a,
              const std::optional<platform::FileIdentity>& b);

// At the end of a run, or when a result that could not be written is tried again: true when
// the channel still holds the request that was served, so that its result is the host's
// answer. A new SR_DATI under a new SR_START is a request written after the host gave up on
// this one; an SR_DATI still being written under the very SR_START that was accepted is a
// host writing in the wrong order, and still the same request.
bool StillTheServedRequest(const AcceptedRequest& served, const ChannelFilesSeen& now);

// What a request left once its result was written: the SR_DATI that stayed (nothing after a
// success, which removes it) and when it ended.
struct EndedRequest {
    std::optional<platform::FileIdentity> dati;
    std::int64_t endedAtMs = 0;
};

// An SR_START over the SR_DATI that the last request left (or over none, after a success)
// waits `kTailSettleMs` for a new SR_DATI: a host that writes SR_DATI just after SR_START must
// not have the old command file run for its new request. If none comes, an SR_START first
// seen within `kTailWindowMs` of the end is the ended request's own signal written again (a
// writer that opens the file by name a second time); a later one is a request over the same
// command file.
inline constexpr std::int64_t kTailWindowMs = 2000;
inline constexpr std::int64_t kTailSettleMs = 300;

enum class StartAfterEnd {
    NewRequest,  // serve it
    Settling,    // wait: it may yet get an SR_DATI of its own
    Tail,        // the ended request's own signal: remove it, the result stays
};

// An SR_START seen at `nowMs` on a channel whose last request `ended`; `firstSeenMs` is when
// this SR_START was first seen (the same as `nowMs` the first time). Real milliseconds.
StartAfterEnd ClassifyStartAfterEnd(const std::optional<EndedRequest>& ended,
                                    const ChannelFilesSeen& now, std::int64_t firstSeenMs,
                                    std::int64_t nowMs);

}  // namespace kalmar1::app
