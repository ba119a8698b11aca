#pragma once

#include <cstdint>
#include <functional>

namespace kalmar1::platform {

class Clock;

// The one way the program waits. Everything runs on the main thread; a wait services events
// (socket data, timers, the folder watcher) until its condition holds, so the handlers that
// set the condition run inside the wait. Durations are in the rules' milliseconds and are
// scaled by the clock's time scale.
class EventPump {
public:
    explicit EventPump(const Clock& clock) : clock_(clock) {}

    // Services events until `condition` holds, `timeoutMs` has passed or the abort is raised.
    // Returns whether the condition held at the end.
    bool waitUntil(const std::function<bool()>& condition, std::int64_t timeoutMs);

    // A pause that only the abort ends early.
    void pause(std::int64_t ms);

    // Services the events that are pending now, without waiting for more.
    void processPending();

    // Raised by shut-down: every wait in progress ends at once, and later waits return at once.
    void raiseAbort() { abort_ = true; }
    void clearAbort() { abort_ = false; }
    bool aborted() const { return abort_; }

    const Clock& clock() const { return clock_; }

private:
    const Clock& clock_;
    bool abort_ = false;
};

}  // namespace kalmar1::platform
