/*
 * Watches the driver for the operator: the request cycle's hooks call runFinished,
 * identificationFinished, requestRefused and noteAttention, and each updates health_, writes a log
 * line, tells the service manager a state and rewrites the metrics file. Two timers repeat the
 * metrics write and the request-folder checks. attach must come before started, which uses driver_
 * without a check, and stopping freezes the told state from then on. Every log line passes through
 * logEvent, which holds back repeats of the same link, identification or metrics failure.
 */
#include "app/Monitor.h"

#include <Version.h>
#include <QDateTime>
#include <QFileInfo>

#include "app/Driver.h"
#include "app/RequestFiles.h"
#include "app/RunResult.h"
#include "platform/Clock.h"
#include "platform/FileIdentity.h"
#include "platform/SafeFiles.h"
#include "platform/ServiceNotifier.h"

namespace kalmar1::app {

namespace {

using platform::LogLevel;

// Both periods go through clock_.scaled before the timers start in started().
constexpr std::int64_t kMetricsEveryMs = 60000;
constexpr std::int64_t kFolderCheckEveryMs = 5000;
// The same failure again is logged at most this often.
constexpr std::int64_t kRepeatAfterMs = 10 * 60000;
// The first identification may take a connection time-out and then its queries.
constexpr std::int64_t kIdentifyQueriesMs = 30000;

// Channel 2 gives "COM 2".
std::string Com(int channel) {
    return "COM " + std::to_string(channel);
}

}  // namespace

Monitor::Monitor(StationView& view, platform::MessageSink& messages,
                 platform::ServiceNotifier& notifier, const platform::Clock& clock,
                 std::string metricsFile)
    : view_(view),
      messages_(messages),
      notifier_(notifier),
      clock_(clock),
      metricsFile_(std::move(metricsFile)) {
    // Wall clock, for the report; run durations use clock_.monotonicMs instead.
    health_.startedMs = nowMs();
    connect(&metricsTimer_, &QTimer::timeout, this, [this] { writeMetrics(); });
    // The same two checks that started() runs once at start.
    connect(&folderTimer_, &QTimer::timeout, this, [this] {
        checkStartFolders();
        checkSwitchedOffChannels();
    });
}

std::int64_t Monitor::nowMs() const {
    return QDateTime::currentMSecsSinceEpoch();
}

// watchLink makes this monitor receive linkMade and linkLost, which feed the link state kept in
// health_.
void Monitor::attach(Driver& driver) {
    driver_ = &driver;
    driver.watchLink(*this);
}

void Monitor::hook(CycleObservers& hooks) {
    hooks.runFinished = [this](int channel, RunResult result) { runFinished(channel, result); };
    hooks.identificationFinished = [this](int channel, bool identified) {
        identificationFinished(channel, identified);
    };
    hooks.requestRefused = [this](int channel, const std::string& errMessage) {
        requestRefused(channel, errMessage);
    };
    hooks.attention = [this](const std::string& key, const std::string& why) {
        noteAttention(key, why);
    };
}

// Without a driver the report holds only the version, the time and the health figures; every other
// field keeps its HealthReport default.
HealthReport Monitor::report() const {
    HealthReport r;
    r.version = version::kText;
    r.nowMs = nowMs();
    r.health = health_;
    if (driver_ == nullptr) return r;
    const Settings& s = driver_->settings();
    r.programDir = driver_->programDir();
    r.dataDir = driver_->dataFolder();
    r.registerAddress = s.link.remoteIp;
    r.registerPort = s.link.remotePort;
    r.fastMode = s.fastMode;
    r.openReceiptPolicy = s.openReceiptPolicy;
    r.intervalMs = driver_->pollingTimerIntervalMs();
    // A connection time-out of 10 seconds gives 10000 + 1000 + 30000 = 41000 ms before scaling.
    r.identifyTimeoutMs =
        clock_.scaled(s.connectionTimeoutSeconds() * 1000LL + 1000 + kIdentifyQueriesMs);
    for (std::size_t i = 0; i < r.channelAvailable.size(); ++i) {
        r.channelAvailable[i] = s.channelEnabled[i];
        // A channel counts as identified once the run state no longer marks it as not yet
        // identified.
        r.channelIdentified[i] = !driver_->run().notYetIdentified[i];
    }
    r.runInProgress = driver_->runInProgress();
    r.keepAliveCount = driver_->run().keepAliveCount;
    return r;
}

// Exit code 0 when Judge finds the driver healthy, which includes the "attention" verdict, and 1
// otherwise.
ControlReply Monitor::status(bool json) const {
    const HealthReport r = report();
    const bool healthy = Judge(r).healthy;
    return {healthy ? 0 : 1, json ? HealthJson(r) : HealthText(r), false};
}

// Once stopping has begun every later text is dropped, and a text equal to the last one told is
// not sent again.
void Monitor::tellState(const std::string& text) {
    if (stopping_ || text == state_) return;
    state_ = text;
    notifier_.status(text);
}

void Monitor::started() {
    const Settings& s = driver_->settings();
    const std::string target = s.link.remoteIp + ":" + std::to_string(s.link.remotePort);
    logEvent(LogLevel::Info, "state",
             "program folder " + driver_->programDir() + ", data folder " + driver_->dataFolder() +
                 ", register " + (s.link.remoteIp.empty() ? std::string("none") : target));
    if (s.link.remoteIp.empty()) {
        logEvent(
            LogLevel::Warning, "link",
            "no register address is set (\"Ind. IP Stampante Fiscale\", line 5 of KMCHKSCO.TXT): "
            "requests wait until one is set");
    }
    // Set directly because ready() carries this text; a later tellState with the same text is then
    // not sent again.
    state_ =
        s.link.remoteIp.empty() ? "ready, no register address set" : "ready, register " + target;
    notifier_.ready(state_);
    checkStartFolders();
    checkSwitchedOffChannels();
    writeMetrics();
    metricsTimer_.start(static_cast<int>(clock_.scaled(kMetricsEveryMs)));
    folderTimer_.start(static_cast<int>(clock_.scaled(kFolderCheckEveryMs)));
}

// The optional status is told before stopping_ is set, or tellState would drop it; the service
// manager hears stopping only on the first call, and the last metrics carry health_.stopping so a
// collector sees the driver not healthy.
void Monitor::stopping(const std::string& status) {
    metricsTimer_.stop();
    folderTimer_.stop();
    if (!status.empty()) tellState(status);
    if (!stopping_) notifier_.stopping();
    stopping_ = true;
    health_.stopping = true;
    writeMetrics();
}

void Monitor::runFinished(int channel, RunResult result) {
    const RunResultTexts texts = ResultTextsFor(result);
    // health_ is updated first; lastError, lastRunFailedOnLink, serial and identifiedChannel are
    // read from it only after that update.
    health_.recordOutcome(channel, result, texts.errMessage, nowMs());
    // One line per request: what an operator looks for when a host asks what became of it.
    const std::string document = driver_ ? driver_->run().lastDocument : std::string();
    // The duration counts from runStartedMs_, which trayBusy(true) sets when the run begins.
    const std::string facts = ", result " + std::to_string(HostCode(result)) + ", document " +
                              (document.empty() ? std::string("none") : document) + ", " +
                              std::to_string(clock_.monotonicMs() - runStartedMs_) + " ms";
    if (result == RunResult::Completed) {
        logEvent(LogLevel::Info, "run", Com(channel) + ": request done" + facts);
    } else {
        logEvent(LogLevel::Error, "run", health_.lastError + facts);
    }
    if (health_.lastRunFailedOnLink) {
        tellState("register unreachable: " + health_.lastError);
    } else {
        tellState("ready, register " + health_.serial + " on " + Com(health_.identifiedChannel));
    }
    writeMetrics();
}

void Monitor::identificationFinished(int channel, bool identified) {
    // Without a driver the serial recorded and logged is empty.
    const std::string serial = driver_ ? driver_->run().shownSerial : std::string();
    health_.recordIdentification(channel, identified, serial, nowMs());
    if (identified) {
        logEvent(LogLevel::Info, "identification",
                 Com(channel) + ": register identified, serial " + serial);
        tellState("ready, register " + serial + " on " + Com(channel));
        // The other channels are switched off now: a request waiting there is never served.
        checkSwitchedOffChannels();
    } else {
        logEvent(LogLevel::Warning, "identification",
                 health_.lastError + "; the next scan tries again");
        tellState("register unreachable: " + health_.lastError);
    }
    writeMetrics();
}

void Monitor::requestRefused(int channel, const std::string& errMessage) {
    health_.recordRefusal(channel, errMessage, nowMs());
    logEvent(LogLevel::Error, "run",
             health_.lastError + " (" + ChannelFileName("SR_START", channel) + " came before its " +
                 ChannelFileName("SR_DATI", channel) +
                 ": the host must write the command file first)");
    writeMetrics();
}

// The shown list joins every item's text with newlines in the map's key order. Clearing an item
// updates the view and the metrics but tells the service manager no new state.
bool Monitor::setAttention(const std::string& key, const std::string& why) {
    if (!health_.setAttention(key, why)) return false;
    std::string shown;
    for (const auto& [k, text] : health_.attention) shown += (shown.empty() ? "" : "\n") + text;
    view_.attentionShown(shown);
    if (!why.empty()) tellState("attention: " + why);
    writeMetrics();
    return true;
}

void Monitor::noteAttention(const std::string& key, const std::string& why) {
    const auto was = health_.attention.find(key);
    // Taken before setAttention, because clearing the item removes its text; a key that was never
    // set and is cleared again logs nothing.
    const std::string before = was == health_.attention.end() ? std::string() : was->second;
    // Whoever raises an item logs it, with the context it has; its end is said here.
    if (setAttention(key, why) && why.empty()) {
        logEvent(LogLevel::Info, "attention", "settled: " + before);
    }
}

// Each channel whose SR_START is a regular file while the channel is disabled raises
// "channel-N-off". In every other case the item is cleared and the remembered request is
// forgotten, so the same file showing up later is warned about again.
void Monitor::checkSwitchedOffChannels() {
    if (driver_ == nullptr || driver_->dataFolder().empty()) return;
    const Settings& s = driver_->settings();
    const RunState& run = driver_->run();
    for (int n = 1; n <= kChannelCount; ++n) {
        const auto i = static_cast<std::size_t>(n - 1);
        const std::string key = "channel-" + std::to_string(n) + "-off";
        const std::string name = ChannelFileName("SR_START", n);
        const std::string path = driver_->dataFolder() + "/" + name;
        const auto id = platform::IdentifyFile(path);
        if (s.channelEnabled[i] || !id || !QFileInfo(QString::fromStdString(path)).isFile()) {
            switchedOffWarned_[i] = {};
            setAttention(key, "");
            continue;
        }
        const int bound = health_.identifiedChannel;
        // The bound wording is used only when the run has locked this channel and a register is
        // identified, e.g. a request on COM 2 with the register bound to COM 1.
        const std::string why =
            "a request (" + name + ") waits on " + Com(n) + ", which is switched off" +
            (run.channelLocked[i] && bound != 0
                 ? ": the register is bound to " + Com(bound) +
                       " until the driver is started again; the request is not served, the host "
                       "must send it on " +
                       Com(bound)
                 : " (KMCHKCOM.TXT): the request is not served; enable the channel or send it on "
                   "an enabled one");
        setAttention(key, why);
        // The attention text is refreshed on every pass, but the warning is logged only when the
        // file's device and inode differ from the last one logged; a file rewritten in place is
        // not logged twice.
        const std::pair<std::uint64_t, std::uint64_t> request{id->device, id->inode};
        if (switchedOffWarned_[i] == request) continue;
        switchedOffWarned_[i] = request;
        logEvent(LogLevel::Warning, "request", why);
    }
}

void Monitor::channelIndicator(int channel, bool available) {
    view_.channelIndicator(channel, available);
}

void Monitor::trayBusy(bool busy) {
    view_.trayBusy(busy);
    // Marks the start of the run whose duration runFinished logs.
    if (busy) runStartedMs_ = clock_.monotonicMs();
    if (busy && driver_) tellState("running " + Com(driver_->run().currentChannel));
}

// A warning or error of kind link, identification or metrics with the same text as the last of its
// kind within ten minutes is dropped. Any other run or identification line clears every kind's
// memory, so the next failure is logged again. For example, the same link failure logged now,
// again five minutes later and again eleven minutes later appears twice.
void Monitor::logEvent(LogLevel level, const std::string& kind, const std::string& text) {
    const bool failure = level == LogLevel::Error || level == LogLevel::Warning;
    if (failure && (kind == "link" || kind == "identification" || kind == "metrics")) {
        // A register that stays away repeats the same failures at every attempt.
        Repeat& last = repeats_[kind];
        const std::int64_t now = nowMs();
        if (last.text == text && now - last.ms < kRepeatAfterMs) return;
        last = Repeat{text, now};
    } else if (kind == "run" || kind == "identification") {
        // The register answered, or a run reports it: the next failure is news again.
        repeats_.clear();
    }
    messages_.logEvent(level, kind, text);
}

void Monitor::checkStartFolders() {
    if (driver_ == nullptr || driver_->dataFolder().empty()) return;
    for (int n = 1; n <= kChannelCount; ++n) {
        const auto i = static_cast<std::size_t>(n - 1);
        const std::string name = ChannelFileName("SR_START", n);
        const bool folder =
            QFileInfo(QString::fromStdString(driver_->dataFolder() + "/" + name)).isDir();
        // Warned once while the folder stays; the flag drops when it is gone, so a folder made
        // again is warned about again.
        if (folder && !startFolderWarned_[i]) {
            logEvent(LogLevel::Warning, "request",
                     name +
                         " in the data folder is a folder, not a file: it is no request and is "
                         "not served; the host must write SR_START as a file");
        }
        startFolderWarned_[i] = folder;
    }
}

void Monitor::writeMetrics() {
    if (metricsFile_.empty()) return;
    // Replaced whole, so that a collector reads the old figures or the new ones, never half.
    const platform::FileResult written =
        platform::ReplaceFile(metricsFile_, HealthMetrics(report()), {});
    // Logged as kind "metrics", so a failure that keeps coming back is held back like link
    // failures.
    if (!written) logEvent(LogLevel::Warning, "metrics", written.error);
}

}  // namespace kalmar1::app
