#pragma once

#include <QObject>
#include <memory>

namespace kalmar1::platform {

// Turns the system's requests to stop (SIGTERM and SIGINT on Linux) and to read the settings
// again (SIGHUP) into Qt signals delivered by the event loop, where the driver can act safely.
// One instance per process.
class SignalNotifier : public QObject {
    Q_OBJECT
public:
    // Installs the handlers; they stay until the instance is destroyed.
    static std::unique_ptr<SignalNotifier> Create();
    ~SignalNotifier() override = default;

    // Stops reporting; a shut-down in progress is not started a second time.
    virtual void disable() = 0;

signals:
    // `name` is the signal's conventional name, such as "SIGTERM".
    void stopRequested(const char* name);
    void reloadRequested();

protected:
    SignalNotifier() = default;
};

}  // namespace kalmar1::platform
