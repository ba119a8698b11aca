#pragma once

#include <memory>
#include <string>

namespace kalmar1::platform {

// Tells the service manager how the driver is doing: ready once it serves requests, a short
// status text on every change, and stopping at shut-down. Without a service manager listening
// (no notification socket) every call does nothing.
// When the service manager keeps a watchdog, a timer of the event loop says "alive" at half its
// interval: the pings come only while the loop turns (waits inside a run service the loop too),
// so a loop that hangs is noticed and the service restarted.
class ServiceNotifier {
public:
    virtual ~ServiceNotifier() = default;
    // Ready, with the status text shown beside it.
    virtual void ready(const std::string& status) = 0;
    virtual void status(const std::string& text) = 0;
    virtual void stopping() = 0;

    // The system's notifier (systemd's protocol on Linux).
    static std::unique_ptr<ServiceNotifier> Create();
};

}  // namespace kalmar1::platform
