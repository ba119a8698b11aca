#include "app/Trigger.h"

#include "app/Settings.h"
#include "app/StationView.h"
#include "platform/Clock.h"
#include "platform/EventPump.h"
#include "platform/FolderWatch.h"

namespace kalmar1::app {

Trigger::Trigger(RequestCycle& cycle, Settings& settings, const std::string& dataFolder,
                 const platform::Clock& clock, platform::EventPump& pump,
                 platform::MessageSink& messages, StationView& view)
    : cycle_(cycle),
      settings_(settings),
      dataFolder_(dataFolder),
      clock_(clock),
      pump_(pump),
      messages_(messages),
      view_(view) {
    pollTimer_.setTimerType(Qt::PreciseTimer);
    connect(&pollTimer_, &QTimer::timeout, this, [this] { onPollTick(); });
    scanAgainTimer_.setSingleShot(true);
    connect(&scanAgainTimer_, &QTimer::timeout, this, [this] { ScanAndRun(); });
}

Trigger::~Trigger() {
    if (watcher_) watcher_->stop();
}

void Trigger::ScanAndRun() {
    if (stopped_) return;
    if (cycle_.busy()) {
        scanHeld_ = true;
        return;
    }
    pollTimer_.stop();
    serve(cycle_.ScanAndRun());
}

void Trigger::serve(const CycleOutcome& outcome) {
    rearm(outcome);
    serveHeld();
}

void Trigger::rearm(const CycleOutcome& outcome) {
    if (stopped_) return;
    // The cycle has something to look at again soon, whatever the mode and the folder do.
    if (outcome.scanAgainAfterMs > 0 &&
        (!scanAgainTimer_.isActive() ||
         scanAgainTimer_.remainingTime() > outcome.scanAgainAfterMs)) {
        scanAgainTimer_.start(static_cast<int>(outcome.scanAgainAfterMs));
    }
    // After a run or an identification: one restore tick, then the usual interval. After a
    // failed identification this also brings the next attempt in fast mode, where no watcher
    // exists yet.
    if (outcome.kind == CycleOutcome::Kind::Identified) StartWatching();
    if (outcome.kind != CycleOutcome::Kind::Idle) {
        restoreInterval_ = true;
        setPollingTimer(1000, true);
    }
    // A scan that ran no request ends with the timer in slow mode. It only enables it: a
    // restore tick armed above still comes after 1000 ms, so that a request that waited for
    // the identification is served one tick and one interval later, not two intervals.
    if (outcome.kind != CycleOutcome::Kind::Ran && !settings_.fastMode) {
        view_.timerFieldVisible(true);
        setPollingTimer(restoreInterval_ ? 1000 : settings_.pollingIntervalMs, true);
    }
}

void Trigger::serveHeld() {
    if (stopped_ || cycle_.busy()) return;
    std::vector<std::function<void()>> actions;
    actions.swap(heldActions_);
    for (auto& action : actions) cycle_.runExclusive(action);
    if (cycle_.testRequestHeld()) {
        if (cycle_.PlaceHeldTestRequest() == RequestCycle::TestRequest::Written) {
            if (!pollTimer_.isActive()) pollTimer_.start();
        } else {
            retryHeldTest();
        }
    }
    if (scanHeld_) {
        scanHeld_ = false;
        // From the event loop, not from inside this call: a held scan is a new event.
        QTimer::singleShot(0, this, [this] { ScanAndRun(); });
    }
}

void Trigger::retryHeldTest() {
    if (testRetryArmed_ || !cycle_.testRequestHeld()) return;
    testRetryArmed_ = true;
    QTimer::singleShot(static_cast<int>(RequestCycle::kHostReadGraceMs), this, [this] {
        testRetryArmed_ = false;
        serveHeld();
    });
}

void Trigger::runWhenIdle(std::function<void()> action) {
    if (stopped_) return;
    if (!cycle_.runExclusive(action)) {
        heldActions_.push_back(std::move(action));
        return;
    }
    // Scans that came during the action's waits.
    serveHeld();
}

bool Trigger::requestTestReceipt() {
    if (stopped_) return false;
    const RequestCycle::TestRequest placed = cycle_.requestTestReceipt();
    if (placed == RequestCycle::TestRequest::Written && !pollTimer_.isActive()) pollTimer_.start();
    if (placed == RequestCycle::TestRequest::Held && !cycle_.busy()) retryHeldTest();
    return placed != RequestCycle::TestRequest::Refused;
}

void Trigger::setPollingTimer(int intervalMs, bool enabled) {
    armedIntervalMs_ = intervalMs;
    pollTimer_.setInterval(static_cast<int>(clock_.scaled(intervalMs)));
    if (enabled && !stopped_) {
        pollTimer_.start();
    } else {
        pollTimer_.stop();
    }
}

void Trigger::onPollTick() {
    pollTimer_.stop();
    if (cycle_.busy()) {
        scanHeld_ = true;
        return;
    }
    if (restoreInterval_) {
        restoreInterval_ = false;
        setPollingTimer(settings_.pollingIntervalMs, true);
        return;
    }
    if (!settings_.fastMode && view_.windowShown()) {
        timerIndicatorUpper_ = !timerIndicatorUpper_;
        view_.timerIndicator(timerIndicatorUpper_ ? "Timer ON" : "Timer on");
    }
    ScanAndRun();
}

void Trigger::StartWatching() {
    pollTimer_.stop();
    if (!platform::PathExists(dataFolder_)) return;
    StopWatching();
    watcher_ = std::make_unique<platform::FolderWatch>();
    connect(watcher_.get(), &platform::FolderWatch::ChangeDetected, this,
            [this](int kinds) { onFolderChanged(kinds); });
    view_.timerGroupCaption("Stato del collegamento");
    view_.timerFieldVisible(false);
    view_.timerIndicator("PRONTO");
    // The result is not used: without a watch, fast mode scans only after runs and
    // identifications.
    watcher_->start(dataFolder_, static_cast<int>(clock_.scaled(5)), false, false);
}

void Trigger::StopWatching() {
    if (!watcher_) return;
    // A new identification may replace the watcher from inside its own notification: the old
    // one is stopped at once and deleted once control is back in the event loop.
    platform::FolderWatch* old = watcher_.release();
    old->stop();
    old->deleteLater();
    pump_.processPending();
}

void Trigger::stop() {
    stopped_ = true;
    StopWatching();
    pollTimer_.stop();
    scanAgainTimer_.stop();
    scanHeld_ = false;
    heldActions_.clear();
}

void Trigger::onFolderChanged(int /*kinds*/) {
    // Any change starts a scan in fast mode; the kinds are not looked at.
    if (!watcher_) return;
    watcher_->suspend(true);
    if (settings_.fastMode) ScanAndRun();
    if (watcher_) watcher_->suspend(false);
}

void Trigger::useFastMode() {
    settings_.fastMode = true;
    pollTimer_.stop();
    view_.timerFieldVisible(false);
    view_.timerIndicator("PRONTO");
}

void Trigger::useSlowMode() {
    settings_.fastMode = false;
    ScanAndRun();
}

}  // namespace kalmar1::app
