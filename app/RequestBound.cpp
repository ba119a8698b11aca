#include "app/RequestBound.h"

#include "app/Settings.h"
#include "ecrlink/Exchange.h"

namespace kalmar1::app {

namespace {

// Exchanges around the receipt: letter and state, policy steps (8); closing, state, date and
// totals, and the check after lost answers (10).
constexpr int kPreparationExchanges = 8;
constexpr int kClosingExchanges = 10;
// Per attempt of one command: the queries that may precede it (closure, "=o", cover open),
// the command, and the 3000 ms pauses of the cover and the retry.
constexpr int kExchangesPerAttempt = 6;
constexpr std::int64_t kPausesPerAttemptMs = 6000;
constexpr int kAttemptsPerCommand = 3;
constexpr std::int64_t kAbortPauseMs = 2000;

}  // namespace

std::int64_t RequestBoundMs(const Settings& settings, int commands) {
    const int timeout = settings.connectionTimeoutSeconds();
    const std::int64_t exchange = ecrlink::ExchangeBoundMs(timeout);
    const std::int64_t perCommand =
        kAttemptsPerCommand * (kExchangesPerAttempt * exchange + kPausesPerAttemptMs);
    // The scan that picks the request up comes within one polling interval.
    return settings.pollingIntervalMs + ecrlink::ConnectBoundMs(timeout) +
           (kPreparationExchanges + kClosingExchanges) * exchange + commands * perCommand +
           kAbortPauseMs;
}

std::int64_t StopWaitMs(const Settings& settings) {
    // Any request's bound is at least that of one without commands.
    const std::int64_t bound = RequestBoundMs(settings, 0);
    return bound < kStopWaitCapMs ? bound : kStopWaitCapMs;
}

}  // namespace kalmar1::app
