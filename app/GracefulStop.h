#pragma once

// A stop asked by the system (SIGTERM, SIGINT, SIGHUP: a service manager's stop, the restart
// of a package upgrade, Ctrl-C) while a cycle is busy lets that cycle end first, so that the
// host reads the true outcome of its request and no receipt of ours is left open on the
// register; then the driver shuts down. No new cycle starts meanwhile. A second stop, or the
// end of the wait's bound, shuts down at once, cutting the request short as a crash would.

#include <QObject>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/MessageSink.h"

namespace kalmar1::platform {
class Clock;
}

namespace kalmar1::app {

class Driver;

class GracefulStop : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        // Runs the shut-down and ends the program; `keepRequestFiles` after a request ended
        // during the wait, whose result the host may not have read yet.
        std::function<void(bool keepRequestFiles)> shutDown;
        // The driver is stopping (told once, when the wait begins): `status` says why it waits.
        std::function<void(const std::string& status)> stopping;
        std::function<void(platform::LogLevel, const std::string&)> log;
    };
    GracefulStop(Driver& driver, const platform::Clock& clock, Hooks hooks);

    // A stop request; `name` is the signal's name ("SIGTERM").
    void requested(const std::string& name);
    bool waiting() const { return waiting_; }

private:
    void endOfWait(bool requestEnded);

    Driver& driver_;
    const platform::Clock& clock_;
    Hooks hooks_;
    bool waiting_ = false;
    QTimer idleCheck_;
    QTimer deadline_;
};

}  // namespace kalmar1::app
