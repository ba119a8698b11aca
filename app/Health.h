#pragma once

// The driver's health as an operator or a monitoring system sees it: counters of finished
// requests per channel, the last error, whether the register answers. The figures are kept
// in one plain struct owned by the shell; the formatters below turn them, with the settings
// of the moment, into the status text, the status JSON and the Prometheus metrics. They do
// no I/O.

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "app/RunResult.h"

namespace kalmar1::app {

struct ChannelRequests {
    std::uint64_t completed = 0;
    std::uint64_t failed = 0;
};

struct Health {
    std::int64_t startedMs = 0;  // wall clock, milliseconds since 1970
    std::array<ChannelRequests, 4> receipts{};
    // The last failure: its time (0 = none yet) and text.
    std::int64_t lastErrorMs = 0;
    std::string lastError;
    bool lastRunFailedOnLink = false;
    int identifiedChannel = 0;  // 0 = none yet
    std::string serial;
    // Shut-down has begun: no new request is served, so a collector reading the last metrics
    // of a stopped driver sees it not healthy.
    bool stopping = false;
    // Why the link was lost last, until a connection is made or a run or identification
    // reports it.
    std::string linkFailure;
    // What an operator must act on, by key ("open-receipt", "channel-2-off", ...): what it is
    // and what to do. The driver still serves requests, so it stays healthy, but says so.
    std::map<std::string, std::string> attention;

    // A run of `channel` ended with `result`; `errText` is what the host reads in SR_ERR.
    void recordOutcome(int channel, RunResult result, const std::string& errText,
                       std::int64_t timeMs);
    // An identification of `channel` ended; `serial` is the register's serial number.
    void recordIdentification(int channel, bool identified, const std::string& serial,
                              std::int64_t timeMs);
    // A request of `channel` ended without a run; `errText` is what the host reads in SR_ERR.
    void recordRefusal(int channel, const std::string& errText, std::int64_t timeMs);
    // The link made a connection to the register, or lost it (`cause` as logged).
    void recordLinkMade();
    void recordLinkLost(const std::string& cause);
    // Sets what `key` asks of the operator, or clears it when `why` is empty. True when that
    // changed anything.
    bool setAttention(const std::string& key, const std::string& why);

    // The register answered the last time the link was tried.
    bool linkUp() const;

private:
    enum class Word { None, Up, Down };
    // What the link said last, and what the run or identification that used that connection
    // found of the register since.
    Word link_ = Word::None;
    Word answer_ = Word::None;
};

// The driver's side of a report: settings and state of the moment.
struct HealthReport {
    std::string version;
    std::int64_t nowMs = 0;
    std::string programDir, dataDir;
    std::string registerAddress;  // empty when none is set
    int registerPort = 0;
    bool fastMode = true;
    int intervalMs = 1000;
    int openReceiptPolicy = 2;  // "Controllo scontrino:", line 1 of KMCHKSCO.TXT
    // How long after start a register must have been identified.
    std::int64_t identifyTimeoutMs = 0;
    std::array<bool, 4> channelAvailable{};
    std::array<bool, 4> channelIdentified{};
    bool runInProgress = false;
    int keepAliveCount = 0;
    Health health;
};

// The attention key of a request journal that cannot be written: every request is refused
// then, so it makes the driver unhealthy rather than asking for attention.
inline constexpr const char* kJournalAttentionKey = "journal";

// Healthy or not decides the health check's exit code; "attention" is a healthy driver that
// needs an operator all the same.
struct HealthVerdict {
    bool healthy = true;
    // Why not; "starting" while the first identification may still come; or, when healthy,
    // what needs attention.
    std::string reason;
    std::vector<std::string> attention;  // the texts, in the order of their keys
    // "ok", "attention" or "not healthy".
    const char* word() const;
};
HealthVerdict Judge(const HealthReport& report);

std::string HealthText(const HealthReport& report);
std::string HealthJson(const HealthReport& report);
std::string HealthMetrics(const HealthReport& report);

}  // namespace kalmar1::app
