// What the monitor keeps of the link: it hears the link itself, never the log's words about it.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/Monitor.h"
#include "platform/Clock.h"
#include "platform/ServiceNotifier.h"
#include "tests/support/RecordingMessageSink.h"

namespace kalmar1::app {
namespace {

// Accepts every ready, status and stopping call and does nothing, so a monitor can be built here
// while only its health is checked.
class SilentNotifier : public platform::ServiceNotifier {
public:
    void ready(const std::string&) override {}
    void status(const std::string&) override {}
    void stopping() override {}
};

TEST(Monitor, HealthHearsTheLinkNotTheLog) {
    const std::string refused = "register 192.168.1.30:23: connection refused (WS_Error n.10061)";
    // Each case is a name, the events fed to a fresh monitor, and the linkUp and lastError its
    // health must show afterwards.
    const struct Case {
        const char* name;
        std::function<void(Monitor&)> events;
        bool linkUp;
        std::string lastError;
    } cases[] = {
        {"a link warning in the log is only a log line",
         [&](Monitor& m) {
             m.linkMade();
             // This warning carries the same refused text as the next case's loss, yet lastError
             // must end in no answer from the register, so nothing is taken from log lines.
             m.logEvent(platform::LogLevel::Warning, "link", refused);
             m.identificationFinished(1, false);
         },
         false, "COM 1: register not identified: no answer from the register"},
        {"the link's loss gives the cause",
         [&](Monitor& m) {
             // The cause handed to linkLost is what follows register not identified in lastError,
             // after the COM 1 prefix that goes with the 1 passed to identificationFinished.
             m.linkLost(refused);
             m.identificationFinished(1, false);
         },
         false, "COM 1: register not identified: " + refused},
        {"the indicator turning red after a close is no loss",
         [&](Monitor& m) {
             m.linkMade();
             // Only the indicator changes after linkMade, and health must still show the link up
             // with no error, so the indicator going false is not treated as a loss.
             m.connectionIndicator(true);
             m.connectionIndicator(false);
         },
         true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StationView view;
        platform::RecordingMessageSink messages;
        SilentNotifier notifier;
        const platform::Clock clock;
        Monitor monitor(view, messages, notifier, clock, "");
        c.events(monitor);
        EXPECT_EQ(monitor.health().linkUp(), c.linkUp);
        EXPECT_EQ(monitor.health().lastError, c.lastError);
    }
}

}  // namespace
}  // namespace kalmar1::app
