#include "platform/ServiceNotifier.h"

#include <systemd/sd-daemon.h>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>

namespace kalmar1::platform {

namespace {

// One text line: a status with a line break would end the field early.
std::string OneLine(std::string text) {
    for (char& c : text) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    return text;
}

class SystemdNotifier : public ServiceNotifier {
public:
    // Read once: the socket is the service manager's and does not change while we run.
    SystemdNotifier() : enabled_(std::getenv("NOTIFY_SOCKET") != nullptr) {
        std::uint64_t usec = 0;
        // Zero when no watchdog is kept, or when it is meant for another process.
        if (!enabled_ || sd_watchdog_enabled(0, &usec) <= 0 || usec == 0) return;
        const auto half = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::microseconds(usec / 2));
        watchdog_.setInterval(std::max(half, std::chrono::milliseconds(1)));
        QObject::connect(&watchdog_, &QTimer::timeout, [this] { send("WATCHDOG=1"); });
        watchdog_.start();
    }

    void ready(const std::string& status) override { send("READY=1\nSTATUS=" + OneLine(status)); }
    void status(const std::string& text) override { send("STATUS=" + OneLine(text)); }
    void stopping() override { send("STOPPING=1\nSTATUS=stopping"); }

private:
    void send(const std::string& message) const {
        if (!enabled_) return;
        // Failures are not the driver's business: the service manager may be gone.
        sd_notify(0, message.c_str());
    }
    bool enabled_;
    QTimer watchdog_;
};

}  // namespace

std::unique_ptr<ServiceNotifier> ServiceNotifier::Create() {
    return std::make_unique<SystemdNotifier>();
}

}  // namespace kalmar1::platform
