#pragma once

// Watches a running driver for its operator: keeps the health figures, writes a log line for
// every finished run and identification, tells the service manager the driver's state, writes
// the metrics file and answers the status command. It stands between the driver and the
// front end's view and message sink, passing everything on and looking at what goes by.

#include <QTimer>
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "app/ControlServer.h"
#include "app/Health.h"
#include "app/StationView.h"
#include "ecrlink/LinkEvents.h"
#include "platform/MessageSink.h"

namespace kalmar1::platform {
class Clock;
class ServiceNotifier;
}  // namespace kalmar1::platform

namespace kalmar1::app {

class Driver;
struct CycleObservers;

class Monitor : public QObject,
                public StationView,
                public platform::MessageSink,
                public ecrlink::LinkWatcher {
    Q_OBJECT
public:
    // `metricsFile` empty: no metrics file.
    Monitor(StationView& view, platform::MessageSink& messages, platform::ServiceNotifier& notifier,
            const platform::Clock& clock, std::string metricsFile);

    // Sets the request cycle's hooks for finished runs and identifications.
    void hook(CycleObservers& hooks);
    // Watches `driver`: its settings and state for the reports, its link for whether the
    // register can be reached.
    void attach(Driver& driver);
    // The driver is ready: start-up warnings, readiness, the first metrics.
    void started();
    // The driver is stopping; `status`, when given, tells the service manager what it waits
    // for.
    void stopping(const std::string& status = {});

    ControlReply status(bool json) const;
    HealthReport report() const;
    const Health& health() const { return health_; }

    void runFinished(int channel, RunResult result);
    void identificationFinished(int channel, bool identified);
    void requestRefused(int channel, const std::string& errMessage);
    // Something an operator must act on (`why`), or no longer (`why` empty): kept in the
    // health figures, shown in the window and told to the service manager. The one who raises
    // it logs it; its end is logged here.
    void noteAttention(const std::string& key, const std::string& why);
    // Requests waiting on channels that are switched off: they are never served, so the
    // operator is told, once per request.
    void checkSwitchedOffChannels();

    // StationView: passed on to the front end's view.
    bool windowShown() const override { return view_.windowShown(); }
    void channelIndicator(int channel, bool available) override;
    void trayBusy(bool busy) override;
    void timerIndicator(const std::string& text) override { view_.timerIndicator(text); }
    void timerFieldVisible(bool visible) override { view_.timerFieldVisible(visible); }
    void timerValueShown(const std::string& text) override { view_.timerValueShown(text); }
    void timerGroupCaption(const std::string& text) override { view_.timerGroupCaption(text); }
    void keepAliveCount(int count) override { view_.keepAliveCount(count); }
    void serialShown(const std::string& serial) override { view_.serialShown(serial); }
    void dumpStatus(int channel, const std::string& text) override {
        view_.dumpStatus(channel, text);
    }
    void dataFolderShown(const std::string& path) override { view_.dataFolderShown(path); }
    void connectionIndicator(bool connected) override { view_.connectionIndicator(connected); }
    void networkButtonCaption(bool resetButton, const std::string& caption) override {
        view_.networkButtonCaption(resetButton, caption);
    }
    void inversionOptionShown(bool shown) override { view_.inversionOptionShown(shown); }
    void closingNotice(bool shown) override { view_.closingNotice(shown); }
    void settingsChanged() override { view_.settingsChanged(); }

    // MessageSink: passed on to the front end's sink.
    void messageBox(const std::string& text) override { messages_.messageBox(text); }
    void statusLine(const std::string& text) override { messages_.statusLine(text); }
    void ecrMessage(const std::string& text) override { messages_.ecrMessage(text); }
    void logEvent(platform::LogLevel level, const std::string& kind,
                  const std::string& text) override;

    // LinkWatcher: whether the register can be reached, kept in the health figures.
    void linkMade() override { health_.recordLinkMade(); }
    void linkLost(const std::string& cause) override { health_.recordLinkLost(cause); }

private:
    std::int64_t nowMs() const;
    void writeMetrics();
    void checkStartFolders();
    void tellState(const std::string& text);
    // Sets or clears an attention item and shows the list; false when nothing changed.
    bool setAttention(const std::string& key, const std::string& why);

    StationView& view_;
    platform::MessageSink& messages_;
    platform::ServiceNotifier& notifier_;
    const platform::Clock& clock_;
    std::string metricsFile_;
    Driver* driver_ = nullptr;
    Health health_;
    std::string state_;              // the last status told to the service manager
    bool stopping_ = false;          // from then on the status stays the stopping one
    std::int64_t runStartedMs_ = 0;  // monotonic: when the run in progress began
    // Request signals the host made as folders, warned about once each.
    std::array<bool, 4> startFolderWarned_{};
    // The request signal last told of per switched-off channel: its device and inode (a file
    // written again in place is the same request).
    std::array<std::pair<std::uint64_t, std::uint64_t>, 4> switchedOffWarned_{};
    // The last failure of each kind in the log, and when; the same one again is logged at
    // most every few minutes, so that a register switched off for the night (or a metrics
    // folder that went away) does not fill the log.
    struct Repeat {
        std::string text;
        std::int64_t ms = 0;
    };
    std::map<std::string, Repeat> repeats_;
    QTimer metricsTimer_;
    QTimer folderTimer_;
};

}  // namespace kalmar1::app
