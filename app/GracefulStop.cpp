#include "app/GracefulStop.h"

#include "app/Driver.h"
#include "app/RequestBound.h"
#include "platform/Clock.h"

namespace kalmar1::app {

namespace {

using platform::LogLevel;

// How often the wait looks whether the cycle has ended. The check runs from the event loop:
// a cycle's own waits service events too, and the cycle is busy until it has unwound.
constexpr std::int64_t kIdleCheckMs = 100;

}  // namespace

GracefulStop::GracefulStop(Driver& driver, const platform::Clock& clock, Hooks hooks)
    : driver_(driver), clock_(clock), hooks_(std::move(hooks)) {
    idleCheck_.setInterval(static_cast<int>(clock_.scaled(kIdleCheckMs)));
    connect(&idleCheck_, &QTimer::timeout, this, [this] {
        if (driver_.cycleBusy()) return;
        idleCheck_.stop();
        hooks_.log(LogLevel::Info, "the request in progress has ended: shutting down");
        endOfWait(true);
    });
    deadline_.setSingleShot(true);
    connect(&deadline_, &QTimer::timeout, this, [this] {
        idleCheck_.stop();
        hooks_.log(LogLevel::Warning,
                   "the request in progress did not end in time: stopping at once, the host "
                   "is told at the next start");
        endOfWait(false);
    });
}

void GracefulStop::requested(const std::string& name) {
    if (waiting_) {
        hooks_.log(LogLevel::Warning, name +
                                          " again: stopping at once, the request in progress "
                                          "is cut short; the host is told at the next start");
        endOfWait(false);
        return;
    }
    if (!driver_.cycleBusy()) {
        hooks_.log(LogLevel::Info, name + ": shutting down");
        hooks_.shutDown(false);
        return;
    }
    waiting_ = true;
    // No new cycle starts; the one in progress goes on inside its own waits.
    driver_.trigger().stop();
    const std::int64_t waitMs = StopWaitMs(driver_.settings());
    const std::string what =
        driver_.runInProgress()
            ? "the request in progress on COM " + std::to_string(driver_.run().currentChannel)
        : driver_.identificationInProgress() ? std::string("the register's identification")
                                             : std::string("the exchange with the register");
    hooks_.log(LogLevel::Info, name + ": " + what + " ends first, then the driver stops (at most " +
                                   std::to_string(waitMs / 1000) +
                                   " s; a second signal stops at once)");
    hooks_.stopping("stopping: " + what + " ends first");
    idleCheck_.start();
    deadline_.start(static_cast<int>(clock_.scaled(waitMs)));
}

void GracefulStop::endOfWait(bool requestEnded) {
    deadline_.stop();
    idleCheck_.stop();
    hooks_.shutDown(requestEnded);
}

}  // namespace kalmar1::app
