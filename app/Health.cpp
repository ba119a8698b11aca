/*
 * Keeps the driver's health figures and reports them three ways. Health is updated by events: run
 * outcomes, identifications, refusals and the link being made or lost. It keeps per-channel
 * counts, the last error and two link states: the connection's own and the answer of the last
 * exchange, where the answer overrides the connection. Judge turns a HealthReport, meaning the
 * Health plus facts the caller gathers, into a verdict. HealthText, HealthJson and HealthMetrics
 * each call Judge and format the same facts as plain lines, indented JSON, or metric samples
 * preceded by HELP and TYPE lines.
 */
#include "app/Health.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <sstream>

#include "app/Settings.h"
#include "platform/Windows1252.h"

namespace kalmar1::app {

namespace {

// Channels are numbered 1 to 4; per-channel arrays are indexed by channel - 1.
constexpr int kChannels = 4;

bool ValidChannel(int channel) {
    return channel >= 1 && channel <= kChannels;
}

std::string Com(int channel) {
    return "COM " + std::to_string(channel);
}

// Milliseconds since the epoch, rendered as a UTC ISO 8601 timestamp with milliseconds.
std::string Stamp(std::int64_t ms) {
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs).toStdString();
}

// The caption of "Controllo scontrino:" for a policy, or nothing for a value outside the list.
std::string PolicyText(int policy) {
    // A policy outside kPolicyEntries yields an empty caption, so the text report prints an empty
    // pair of quotes after the number.
    if (policy < 0 || policy >= static_cast<int>(kPolicyEntries.size())) return {};
    return kPolicyEntries[static_cast<std::size_t>(policy)];
}

// Strings are held as Windows-1252 bytes; JSON values need UTF-8.
QString Text(const std::string& bytes) {
    return QString::fromStdString(platform::Windows1252ToUtf8(bytes));
}

std::int64_t UptimeSeconds(const HealthReport& r) {
    // Integer division drops the remainder: now 125400, started 5000 gives 120 s. A clock earlier
    // than the start gives 0 rather than a negative value.
    return r.nowMs > r.health.startedMs ? (r.nowMs - r.health.startedMs) / 1000 : 0;
}

std::string Register(const HealthReport& r) {
    // An empty address prints "none"; otherwise the address and port joined by a colon.
    return r.registerAddress.empty() ? std::string("none")
                                     : r.registerAddress + ":" + std::to_string(r.registerPort);
}

// A label value of the text format: backslash, double quote and line feed escaped.
std::string Label(const std::string& bytes) {
    std::string out;
    // The conversion to UTF-8 comes first. Bytes of multi-byte UTF-8 sequences never equal these
    // ASCII characters, so only real backslashes, quotes and line feeds are escaped: a"b becomes
    // a\"b.
    for (const char c : platform::Windows1252ToUtf8(bytes)) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '"')
            out += "\\\"";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

}  // namespace

void Health::recordOutcome(int channel, RunResult result, const std::string& errText,
                           std::int64_t timeMs) {
    // An out-of-range channel is ignored entirely: no count, no error, and any pending link cause
    // stays for the next outcome.
    if (!ValidChannel(channel)) return;
    ChannelRequests& counts = receipts[static_cast<std::size_t>(channel - 1)];
    // This is set on every valid outcome, so one later run that does not fail on the link clears
    // the unhealthy verdict it causes.
    lastRunFailedOnLink = IsLinkFailure(result);
    // Any answer of the register, even a refusal, shows the link works.
    answer_ = lastRunFailedOnLink ? Word::Down : Word::Up;
    if (result == RunResult::Completed) {
        ++counts.completed;
    } else {
        ++counts.failed;
        lastErrorMs = timeMs;
        lastError = Com(channel) + ": request failed: " + errText;
        // The cause saved by recordLinkLost is appended only to a failure on the link, e.g. "COM
        // 2: request failed: <errText> (<cause>)".
        if (lastRunFailedOnLink && !linkFailure.empty()) lastError += " (" + linkFailure + ")";
    }
    // Cleared so that a link-lost cause is attached to at most one outcome.
    linkFailure.clear();
}

void Health::recordIdentification(int channel, bool identified, const std::string& serialNumber,
                                  std::int64_t timeMs) {
    answer_ = identified ? Word::Up : Word::Down;
    if (identified) {
        identifiedChannel = channel;
        serial = serialNumber;
    } else {
        lastErrorMs = timeMs;
        // When no link cause is pending, the error says the register gave no answer.
        lastError =
            Com(channel) + ": register not identified: " +
            (linkFailure.empty() ? std::string("no answer from the register") : linkFailure);
    }
    linkFailure.clear();
}

// Unlike recordOutcome, a refusal counts a failure but leaves the link's answer state and
// lastRunFailedOnLink untouched.
void Health::recordRefusal(int channel, const std::string& errText, std::int64_t timeMs) {
    if (!ValidChannel(channel)) return;
    ++receipts[static_cast<std::size_t>(channel - 1)].failed;
    lastErrorMs = timeMs;
    lastError = Com(channel) + ": request failed: " + errText;
}

bool Health::setAttention(const std::string& key, const std::string& why) {
    // An empty reason removes the key; the result is true only when a key was actually removed.
    if (why.empty()) return attention.erase(key) > 0;
    std::string& text = attention[key];
    // Setting the same text again reports no change, so callers can act only on real changes.
    if (text == why) return false;
    text = why;
    return true;
}

const char* HealthVerdict::word() const {
    // Not healthy wins over attention: an unhealthy driver with open attention items still reads
    // "not healthy".
    if (!healthy) return "not healthy";
    return attention.empty() ? "ok" : "attention";
}

void Health::recordLinkMade() {
    link_ = Word::Up;
    // Clearing the answer makes linkUp follow the connection again until the next run or
    // identification reports back.
    answer_ = Word::None;
    linkFailure.clear();
}

void Health::recordLinkLost(const std::string& cause) {
    link_ = Word::Down;
    answer_ = Word::None;
    linkFailure = cause;
}

bool Health::linkUp() const {
    // A register may take the connection and then not answer: the run or identification that
    // used the connection knows more than the link, until the link tries again.
    if (answer_ != Word::None) return answer_ == Word::Up;
    return link_ == Word::Up;
}

namespace {

HealthVerdict HealthyOrNot(const HealthReport& r) {
    const Health& h = r.health;
    // The checks run in order and the first match decides: stopping, the journal's attention
    // entry, a link failure in the last run, then no register identified.
    if (h.stopping) return {false, "stopping", {}};
    // Without its journal the driver refuses every request.
    if (const auto it = h.attention.find(kJournalAttentionKey); it != h.attention.end())
        return {false, it->second, {}};
    if (h.lastRunFailedOnLink)
        return {false, "the last request failed on the link: " + h.lastError, {}};
    if (h.identifiedChannel == 0) {
        // Grace period after start: with a 30000 ms timeout, 20 s of uptime reads healthy
        // "starting", while 40 s reads "no register identified within 30 s" plus the cause.
        if (r.nowMs - h.startedMs <= r.identifyTimeoutMs) return {true, "starting", {}};
        std::string why =
            "no register identified within " + std::to_string(r.identifyTimeoutMs / 1000) + " s";
        if (r.registerAddress.empty()) {
            why += ": no register address is set";
        } else if (!h.lastError.empty()) {
            why += ": " + h.lastError;
        }
        return {false, why, {}};
    }
    return {true, "", {}};
}

}  // namespace

HealthVerdict Judge(const HealthReport& r) {
    HealthVerdict v = HealthyOrNot(r);
    // Every attention text is listed, whatever the verdict, in the container's iteration order.
    for (const auto& [key, text] : r.health.attention) v.attention.push_back(text);
    // Only a healthy verdict with no reason takes the attention texts as its reason, joined by ";
    // ": items "x" and "y" give "x; y". "starting" keeps its own reason.
    if (v.healthy && v.reason.empty()) {
        for (const std::string& text : v.attention)
            v.reason += (v.reason.empty() ? "" : "; ") + text;
    }
    return v;
}

std::string HealthText(const HealthReport& r) {
    const Health& h = r.health;
    const HealthVerdict verdict = Judge(r);
    std::ostringstream out;
    out << "version: " << r.version << "\n";
    // The reason follows the word after a comma only when there is one, e.g. "health: attention,
    // x; y".
    out << "health: " << verdict.word() << (verdict.reason.empty() ? "" : ", " + verdict.reason)
        << "\n";
    for (const std::string& text : verdict.attention) out << "attention: " << text << "\n";
    out << "uptime: " << UptimeSeconds(r) << " s\n";
    out << "program folder: " << r.programDir << "\n";
    out << "data folder: " << r.dataDir << "\n";
    out << "register: " << Register(r) << ", link " << (h.linkUp() ? "up" : "down") << "\n";
    for (int n = 1; n <= kChannels; ++n) {
        const auto i = static_cast<std::size_t>(n - 1);
        out << Com(n) << ": " << (r.channelAvailable[i] ? "available" : "not available")
            << (r.channelIdentified[i] ? ", identified" : "") << ", " << h.receipts[i].completed
            << " completed, " << h.receipts[i].failed << " failed\n";
    }
    // The text labels differ from the JSON and metric values, which use "fast" and "slow".
    out << "mode: " << (r.fastMode ? "Notifica (Fast)" : "Timer    (Slow)") << ", interval "
        << r.intervalMs << " ms\n";
    out << "policy: " << r.openReceiptPolicy << " \"" << PolicyText(r.openReceiptPolicy) << "\"\n";
    out << "run in progress: " << (r.runInProgress ? "yes" : "no") << "\n";
    out << "serial: " << h.serial << "\n";
    out << "keep-alive count: " << r.keepAliveCount << "\n";
    // A lastErrorMs of 0 means no error has been recorded, so that value can never appear as a
    // timestamp.
    out << "last error: "
        << (h.lastErrorMs == 0 ? std::string("none") : Stamp(h.lastErrorMs) + " " + h.lastError)
        << "\n";
    return out.str();
}

std::string HealthJson(const HealthReport& r) {
    const Health& h = r.health;
    const HealthVerdict verdict = Judge(r);
    QJsonObject reg{
        {"address", Text(r.registerAddress)},
        {"port", r.registerPort},
        {"link_up", h.linkUp()},
        {"identified_channel", h.identifiedChannel},
        {"serial", Text(h.serial)},
    };
    QJsonArray channels;
    for (int n = 1; n <= kChannels; ++n) {
        const auto i = static_cast<std::size_t>(n - 1);
        channels.append(QJsonObject{
            {"channel", n},
            {"available", r.channelAvailable[i]},
            {"identified", r.channelIdentified[i]},
            {"completed", static_cast<qint64>(h.receipts[i].completed)},
            {"failed", static_cast<qint64>(h.receipts[i].failed)},
        });
    }
    QJsonArray attention;
    for (const auto& [key, text] : h.attention) {
        attention.append(QJsonObject{{"key", Text(key)}, {"text", Text(text)}});
    }
    QJsonObject doc{
        {"version", Text(r.version)},
        {"healthy", verdict.healthy},
        {"health", verdict.word()},
        {"reason", Text(verdict.reason)},
        {"attention", attention},
        {"uptime_seconds", static_cast<qint64>(UptimeSeconds(r))},
        {"program_dir", Text(r.programDir)},
        {"data_dir", Text(r.dataDir)},
        {"register", reg},
        {"mode", r.fastMode ? "fast" : "slow"},
        {"policy", r.openReceiptPolicy},
        {"interval_ms", r.intervalMs},
        {"run_in_progress", r.runInProgress},
        {"receipts", channels},
        {"last_error", h.lastErrorMs == 0
                           ? QJsonValue(QJsonValue::Null)
                           : QJsonValue(QJsonObject{
                                 {"time", QString::fromStdString(Stamp(h.lastErrorMs))},
                                 {"text", Text(h.lastError)},
                             })},
    };
    return QJsonDocument(doc).toJson(QJsonDocument::Indented).toStdString();
}

std::string HealthMetrics(const HealthReport& r) {
    const Health& h = r.health;
    // Every sample carries the program folder, so that the files of several drivers on one
    // machine can sit side by side in one collector folder.
    const std::string till = "program_dir=\"" + Label(r.programDir) + "\"";
    std::ostringstream out;
    // Writes the HELP and TYPE header that must come before a metric's samples.
    auto metric = [&out](const char* name, const char* type, const char* help) {
        out << "# HELP " << name << " " << help << "\n# TYPE " << name << " " << type << "\n";
    };
    metric("kalmar1_healthy", "gauge",
           "1 when the driver is healthy, as kalmar1 --control status tells.");
    out << "kalmar1_healthy{" << till << "} " << (Judge(r).healthy ? 1 : 0) << "\n";
    metric("kalmar1_attention", "gauge",
           "How many things an operator must act on (kalmar1 --control status lists them).");
    // Counts attention entries, including the journal's, even when the verdict is already
    // unhealthy.
    out << "kalmar1_attention{" << till << "} " << h.attention.size() << "\n";
    metric("kalmar1_info", "gauge", "The driver's version, folders, register and mode.");
    out << "kalmar1_info{" << till << ",version=\"" << Label(r.version) << "\",data_dir=\""
        << Label(r.dataDir) << "\",register=\"" << Label(Register(r)) << "\",serial=\""
        << Label(h.serial) << "\",mode=\"" << (r.fastMode ? "fast" : "slow") << "\"} 1\n";
    metric("kalmar1_start_time_seconds", "gauge",
           "When the driver started, in seconds since 1970.");
    // Whole seconds: the milliseconds are truncated by integer division.
    out << "kalmar1_start_time_seconds{" << till << "} " << h.startedMs / 1000 << "\n";
    metric("kalmar1_uptime_seconds", "gauge", "Seconds since the driver started.");
    out << "kalmar1_uptime_seconds{" << till << "} " << UptimeSeconds(r) << "\n";
    metric("kalmar1_link_up", "gauge", "1 when the register answered the last time it was tried.");
    out << "kalmar1_link_up{" << till << "} " << (h.linkUp() ? 1 : 0) << "\n";
    metric("kalmar1_identified_channel", "gauge",
           "The station channel bound to the register, 0 while none.");
    out << "kalmar1_identified_channel{" << till << "} " << h.identifiedChannel << "\n";
    metric("kalmar1_polling_interval_seconds", "gauge", "The polling timer's interval.");
    // Division by 1000.0 keeps fractions: 2500 ms is written as 2.5.
    out << "kalmar1_polling_interval_seconds{" << till << "} " << r.intervalMs / 1000.0 << "\n";
    metric("kalmar1_receipts_total", "counter",
           "Requests run per station channel and result (receipts, test receipts, reads).");
    for (int n = 1; n <= kChannels; ++n) {
        const ChannelRequests& c = h.receipts[static_cast<std::size_t>(n - 1)];
        // Two samples per channel, completed and failed, so all 8 series exist even at zero.
        out << "kalmar1_receipts_total{" << till << ",channel=\"" << n
            << "\",result=\"completed\"} " << c.completed << "\n";
        out << "kalmar1_receipts_total{" << till << ",channel=\"" << n << "\",result=\"failed\"} "
            << c.failed << "\n";
    }
    metric("kalmar1_last_error_time_seconds", "gauge",
           "When the last error happened, 0 when none has.");
    // Prints 0 when no error has been recorded, matching the help text.
    out << "kalmar1_last_error_time_seconds{" << till << "} " << h.lastErrorMs / 1000 << "\n";
    return out.str();
}

}  // namespace kalmar1::app
