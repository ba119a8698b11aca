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

}  // namespace kalmar1::app
