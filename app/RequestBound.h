#pragma once

// How long a request can take at most, from SR_START to its end, as it follows from the
// settings: the time-outs, reply waits and retries of every step. A request never waits longer;
// the figure is a worst case of stacked faults, and common failures end far sooner (see
// docs/architecture.md).

#include <cstdint>

namespace kalmar1::app {

struct Settings;

// The bound for a request whose command file gives `commands` register commands.
std::int64_t RequestBoundMs(const Settings& settings, int commands);

// How long a stop of the driver waits for the request in progress to end: its bound, at most
// the cap, which the service manager's stop time-out must exceed (TimeoutStopSec=180).
inline constexpr std::int64_t kStopWaitCapMs = 150000;
std::int64_t StopWaitMs(const Settings& settings);

}  // namespace kalmar1::app
