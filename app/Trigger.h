#pragma once

// What starts a cycle: the polling timer (slow mode), the folder watcher (fast mode), the
// mode buttons and "Esegui Test". While a cycle is busy every such event is held, not run: a
// wait inside a run services events, and a second scan from there would accept the same
// request again. Once the cycle has ended the trigger re-arms from its outcome and serves what
// it held.

#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/RequestCycle.h"

namespace kalmar1::platform {
class FolderWatch;
class Clock;
class EventPump;
class MessageSink;
}  // namespace kalmar1::platform

namespace kalmar1::app {

class StationView;
struct Settings;

class Trigger : public QObject {
    Q_OBJECT
public:
    Trigger(RequestCycle& cycle, Settings& settings, const std::string& dataFolder,
            const platform::Clock& clock, platform::EventPump& pump,
            platform::MessageSink& messages, StationView& view);
    ~Trigger() override;

    // A scan now, or as soon as the cycle in progress has ended.
    void ScanAndRun();
    // The polling timer's tick.
    void onPollTick();
    // The watcher's notification.
    void onFolderChanged(int kinds);
    void useFastMode();
    void useSlowMode();
    // "Esegui Test". False when the command is disabled or no channel qualifies.
    bool requestTestReceipt();
    // An action that talks to the register outside a cycle ("Reset Connessione"): run now when
    // idle, else once the cycle has ended; no scan starts while it runs.
    void runWhenIdle(std::function<void()> action);

    void StartWatching();
    void StopWatching();
    // Stops every trigger for good: shut-down.
    void stop();

    void setPollingTimer(int intervalMs, bool enabled);
    bool pollingTimerActive() const { return pollTimer_.isActive(); }
    // The interval the polling timer was last set to, in the rules' milliseconds: 1000 for a
    // restore tick, else the polling interval.
    int armedIntervalMs() const { return armedIntervalMs_; }
    // Whether a scan is held for when the cycle ends.
    bool scanHeld() const { return scanHeld_; }

private:
    void serve(const CycleOutcome& outcome);
    void serveHeld();
    void rearm(const CycleOutcome& outcome);
    // Asks again for a held test request after the host's reading time.
    void retryHeldTest();

    RequestCycle& cycle_;
    Settings& settings_;
    const std::string& dataFolder_;
    const platform::Clock& clock_;
    platform::EventPump& pump_;
    platform::MessageSink& messages_;
    StationView& view_;

    std::unique_ptr<platform::FolderWatch> watcher_;
    QTimer pollTimer_;
    // A scan the cycle asked for (a result waiting to be written, a signal being told apart).
    QTimer scanAgainTimer_;
    int armedIntervalMs_ = 1000;
    // The next tick only puts the polling interval back (after a run or an identification).
    bool restoreInterval_ = false;
    bool timerIndicatorUpper_ = false;
    bool stopped_ = false;

    // Held while a cycle was busy.
    bool scanHeld_ = false;
    bool testRetryArmed_ = false;
    std::vector<std::function<void()>> heldActions_;
};

}  // namespace kalmar1::app
