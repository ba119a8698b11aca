// The health figures, the verdict a health check acts on, and the two forms a monitoring
// system reads: the status JSON and the Prometheus text format.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/Health.h"

namespace kalmar1::app {
namespace {

// A fixed start time in milliseconds since the epoch. Every event time below is an offset from it,
// so uptime and error times come out exact.
constexpr std::int64_t kStart = 1'700'000'000'000;

// Wraps a Health in a report with fixed settings: a 51 s identification timeout and only channel 1
// available. Its program folder holds quotes and a backslash, so the JSON and the metric labels
// must escape them.
HealthReport Report(const Health& h, std::int64_t sinceStartMs) {
    HealthReport r;
    r.version = "1.0.1";
    r.nowMs = kStart + sinceStartMs;
    r.programDir = "/var/lib/kalmar1/till \"1\"\\a";
    r.dataDir = "/srv/data";
    r.registerAddress = "192.168.1.30";
    r.registerPort = 23;
    r.identifyTimeoutMs = 51000;
    r.channelAvailable = {true, false, false, false};
    r.health = h;
    return r;
}

// The value of the one sample of `metric` in the text format.
std::string SampleValue(const std::string& metrics, const std::string& metric) {
    // The leading newline and the brace match only a sample line of exactly this metric, not a
    // HELP or TYPE line or a longer name. The value is the text after the last space before that
    // line's end.
    const std::size_t at = metrics.find("\n" + metric + "{");
    // The marker never equals "0" or "1", so a missing metric fails the comparison.
    if (at == std::string::npos) return "<no " + metric + ">";
    const std::size_t end = metrics.find('\n', at + 1);
    const std::size_t space = metrics.rfind(' ', end);
    return metrics.substr(space + 1, end - space - 1);
}

// A Health started at kStart, so a report made sinceStartMs later shows that much uptime.
Health Started() {
    Health h;
    h.startedMs = kStart;
    return h;
}

// Each case applies its events to a fresh Health, judges a report taken sinceStartMs after the
// start, and checks healthy and the start of the reason.
TEST(Health, Verdicts) {
    struct Case {
        const char* name;
        std::function<void(Health&)> events;
        std::int64_t sinceStartMs;
        bool healthy;
        std::string reasonStart;
    };
    // Within the 51 s timeout, a driver with no identification is healthy as "starting", even
    // after a failed identification. At 52000 ms it is not. A run that failed on the link
    // (NoConnection or NoAnswer) makes it unhealthy until a later run completes, while
    // ReceiptLeftOpen still counts as a working link.
    const Case cases[] = {
        {"just started", [](Health&) {}, 1000, true, "starting"},
        {"no register identified in time", [](Health&) {}, 52000, false,
         "no register identified within 51 s"},
        {"identification failed, still in time",
         [](Health& h) {
             h.recordLinkLost("register 192.168.1.30:23: connection refused");
             h.recordIdentification(1, false, "", kStart + 500);
         },
         1000, true, "starting"},
        {"identified", [](Health& h) { h.recordIdentification(1, true, "96MP1013579", kStart); },
         99000, true, ""},
        {"last run failed on the link",
         [](Health& h) {
             h.recordIdentification(1, true, "96MP1013579", kStart);
             h.recordOutcome(1, RunResult::NoConnection, "E-20: x", kStart + 1);
         },
         99000, false, "the last request failed on the link"},
        {"a run after the link failure succeeded",
         [](Health& h) {
             h.recordIdentification(1, true, "96MP1013579", kStart);
             h.recordOutcome(1, RunResult::NoAnswer, "E504: x", kStart + 1);
             h.recordOutcome(1, RunResult::Completed, "", kStart + 2);
         },
         99000, true, ""},
        {"the register refused the request: the link works",
         [](Health& h) {
             h.recordIdentification(1, true, "96MP1013579", kStart);
             h.recordOutcome(1, RunResult::ReceiptLeftOpen, "E503: x", kStart + 1);
         },
         99000, true, ""},
        {"identified, then stopping",
         [](Health& h) {
             h.recordIdentification(1, true, "96MP1013579", kStart);
             // stopping turns the verdict even when everything else is well.
             h.stopping = true;
         },
         99000, false, "stopping"},
    };
    for (const Case& c : cases) {
        Health h = Started();
        c.events(h);
        const HealthVerdict v = Judge(Report(h, c.sinceStartMs));
        EXPECT_EQ(v.healthy, c.healthy) << c.name;
        // Only a prefix is compared, because some reasons carry detail after the expected words.
        // An empty expected reason has an empty prefix and so matches any reason.
        EXPECT_EQ(v.reason.substr(0, c.reasonStart.size()), c.reasonStart)
            << c.name << ": " << v.reason;
    }
    // Without an address the reason says so, rather than an error of an earlier address.
    Health h = Started();
    HealthReport noAddress = Report(h, 52000);
    noAddress.registerAddress.clear();
    EXPECT_EQ(Judge(noAddress).reason,
              "no register identified within 51 s: no register address is set");
}

// Channels 1 to 4 are counted in receipts[0] to receipts[3].
TEST(Health, CountsAndLastError) {
    Health h = Started();
    h.recordIdentification(2, true, "96MP1013579", kStart);
    h.recordOutcome(2, RunResult::Completed, "", kStart + 10);
    h.recordOutcome(2, RunResult::Completed, "", kStart + 20);
    h.recordLinkLost("register 192.168.1.30:23: connection refused (WS_Error n.10061)");
    EXPECT_FALSE(h.linkUp());
    // A NoConnection run after a lost link puts the stored loss cause in parentheses after its own
    // error text.
    h.recordOutcome(2, RunResult::NoConnection, "E-20: Errore generico", kStart + 30);
    h.recordOutcome(0, RunResult::Completed, "", kStart + 40);  // no channel: not counted
    h.recordOutcome(5, RunResult::Completed, "", kStart + 40);
    // Channel 2 counts at index 1, with two completed runs and the one NoConnection failure.
    // Channels 0 and 5 changed no count.
    EXPECT_EQ(h.receipts[1].completed, 2u);
    EXPECT_EQ(h.receipts[1].failed, 1u);
    EXPECT_EQ(h.receipts[0].completed + h.receipts[2].completed + h.receipts[3].completed, 0u);
    EXPECT_EQ(h.lastErrorMs, kStart + 30);
    EXPECT_EQ(h.lastError,
              "COM 2: request failed: E-20: Errore generico (register 192.168.1.30:23: connection "
              "refused (WS_Error n.10061))");
    EXPECT_FALSE(h.linkUp());
    EXPECT_TRUE(h.linkFailure.empty());  // reported once, with the run it belongs to

    // With the loss cause already spent, a failed identification gives "no answer from the
    // register" as its reason and replaces lastError.
    h.recordIdentification(1, false, "", kStart + 50);
    EXPECT_EQ(h.lastError, "COM 1: register not identified: no answer from the register");
    EXPECT_EQ(h.identifiedChannel, 2);  // an earlier identification stands
}

// Whether the register can be reached, and the cause the last error gives, from what the link
// says and how the runs and identifications that used it ended.
TEST(Health, LinkState) {
    using Step = std::function<void(Health&)>;
    // Builders for the steps: a link made or lost, a run on channel 1 with a result and error
    // text, and an identification on channel 1.
    const auto made = [](Health& h) { h.recordLinkMade(); };
    const auto lost = [](const std::string& cause) {
        return [cause](Health& h) { h.recordLinkLost(cause); };
    };
    const auto run = [](RunResult result, const std::string& errText) {
        return [result, errText](Health& h) { h.recordOutcome(1, result, errText, kStart + 1); };
    };
    const auto identified = [](bool yes) {
        return [yes](Health& h) { h.recordIdentification(1, yes, "96MP1013579", kStart + 1); };
    };
    // The cause text of a refused connection, reused in the expected errors.
    const std::string refused = "register 192.168.1.30:23: connection refused (WS_Error n.10061)";
    // linkUp follows the latest evidence. A made link or a successful identification sets it, a
    // loss clears it, and a run that completed or got the register's own error keeps it up.
    // NoAnswer and NoConnection take it down, and a later made link brings it back. A loss alone
    // writes no lastError, and its cause is appended only while no connection was made after it.
    const struct Case {
        const char* name;
        std::vector<Step> steps;
        bool linkUp;
        std::string lastError;
    } cases[] = {
        {"nothing heard yet", {}, false, ""},
        {"a connection made", {made}, true, ""},
        {"a connection refused", {lost(refused)}, false, ""},
        {"a completed run", {made, run(RunResult::Completed, "")}, true, ""},
        {"the register answered with an error: the link works",
         {made, run(RunResult::RegisterRefused, "E507: x")},
         true,
         "COM 1: request failed: E507: x"},
        {"the register took the connection and did not answer",
         {made, run(RunResult::NoAnswer, "E504: x")},
         false,
         "COM 1: request failed: E504: x"},
        {"a run without a connection gives the link's cause",
         {lost(refused), run(RunResult::NoConnection, "E-20: x")},
         false,
         "COM 1: request failed: E-20: x (" + refused + ")"},
        {"a connection made since a refusal: the refusal is no cause",
         {lost(refused), made, run(RunResult::NoAnswer, "E504: x")},
         false,
         "COM 1: request failed: E504: x"},
        {"the register dropped the connection during the run",
         {made, lost("register 192.168.1.30:23: connection closed by the register"),
          run(RunResult::NoAnswer, "E504: x")},
         false,
         "COM 1: request failed: E504: x (register 192.168.1.30:23: connection closed by the "
         "register)"},
        {"a refused run says nothing of the link",
         {made, run(RunResult::Completed, ""),
          [](Health& h) { h.recordRefusal(1, "E506: x", kStart + 2); }},
         true,
         "COM 1: request failed: E506: x"},
        {"identified", {made, identified(true)}, true, ""},
        {"identified by a register work that made no connection", {identified(true)}, true, ""},
        {"not identified: the link's cause",
         {lost(refused), identified(false)},
         false,
         "COM 1: register not identified: " + refused},
        {"not identified over a connection made",
         {made, identified(false)},
         false,
         "COM 1: register not identified: no answer from the register"},
        {"the link tried again after a run that found no answer",
         {made, run(RunResult::NoAnswer, "E504: x"), made},
         true,
         "COM 1: request failed: E504: x"},
        {"the link lost after a completed run",
         {made, run(RunResult::Completed, ""), lost(refused)},
         false,
         ""},
    };
    // SCOPED_TRACE names the case in every failure raised inside this loop.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Health h = Started();
        for (const Step& step : c.steps) step(h);
        EXPECT_EQ(h.linkUp(), c.linkUp);
        EXPECT_EQ(h.lastError, c.lastError);
        // The forms a monitoring system reads agree.
        const HealthReport report = Report(h, 1000);
        EXPECT_NE(HealthText(report).find(c.linkUp ? ", link up\n" : ", link down\n"),
                  std::string::npos);
        const QJsonObject o =
            QJsonDocument::fromJson(QByteArray::fromStdString(HealthJson(report))).object();
        EXPECT_EQ(o["register"].toObject()["link_up"].toBool(), c.linkUp);
        EXPECT_EQ(SampleValue(HealthMetrics(report), "kalmar1_link_up"), c.linkUp ? "1" : "0");
    }
}

// The JSON must parse and carry exactly the listed top-level keys with those types. It is built
// from one completed run and one register-refused run, taken 65 s after the start.
TEST(Health, JsonFollowsItsSchema) {
    Health h = Started();
    h.recordIdentification(1, true, "96MP1013579", kStart);
    h.recordOutcome(1, RunResult::Completed, "", kStart + 1000);
    h.recordOutcome(1, RunResult::RegisterRefused, "E507: Trasmissione interrotta", kStart + 2000);
    const std::string json = HealthJson(Report(h, 65000));
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(json), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << json;
    const QJsonObject o = doc.object();

    // The schema: every key with its type.
    const std::map<QString, QJsonValue::Type> schema = {
        {"version", QJsonValue::String},     {"healthy", QJsonValue::Bool},
        {"reason", QJsonValue::String},      {"uptime_seconds", QJsonValue::Double},
        {"program_dir", QJsonValue::String}, {"data_dir", QJsonValue::String},
        {"register", QJsonValue::Object},    {"mode", QJsonValue::String},
        {"health", QJsonValue::String},      {"attention", QJsonValue::Array},
        {"interval_ms", QJsonValue::Double}, {"run_in_progress", QJsonValue::Bool},
        {"receipts", QJsonValue::Array},     {"last_error", QJsonValue::Object},
        {"policy", QJsonValue::Double},
    };
    for (const auto& [key, type] : schema) {
        ASSERT_TRUE(o.contains(key)) << key.toStdString();
        EXPECT_EQ(o[key].type(), type) << key.toStdString();
    }
    // Every schema key is present and the counts are equal, so no extra key can be there.
    EXPECT_EQ(o.keys().size(), static_cast<qsizetype>(schema.size()));
    const std::map<QString, QJsonValue::Type> registerSchema = {
        {"address", QJsonValue::String}, {"port", QJsonValue::Double},
        {"link_up", QJsonValue::Bool},   {"identified_channel", QJsonValue::Double},
        {"serial", QJsonValue::String},
    };
    const QJsonObject reg = o["register"].toObject();
    // A missing register field reads as Undefined, so it fails its type check here.
    for (const auto& [key, type] : registerSchema)
        EXPECT_EQ(reg[key].type(), type) << key.toStdString();

    EXPECT_EQ(o["version"].toString(), "1.0.1");
    EXPECT_TRUE(o["healthy"].toBool());
    // 65000 ms after the start gives 65 whole seconds.
    EXPECT_EQ(o["uptime_seconds"].toInt(), 65);
    EXPECT_EQ(o["program_dir"].toString(), "/var/lib/kalmar1/till \"1\"\\a");
    EXPECT_EQ(reg["address"].toString(), "192.168.1.30");
    EXPECT_EQ(reg["port"].toInt(), 23);
    EXPECT_EQ(reg["serial"].toString(), "96MP1013579");
    // This report sets no mode, and "fast" is what the JSON shows for it.
    EXPECT_EQ(o["mode"].toString(), "fast");
    const QJsonArray receipts = o["receipts"].toArray();
    // There is one entry for every channel, available or not. Channel 1 counts the
    // register-refused run as failed.
    ASSERT_EQ(receipts.size(), 4);
    EXPECT_EQ(receipts[0].toObject()["channel"].toInt(), 1);
    EXPECT_EQ(receipts[0].toObject()["completed"].toInt(), 1);
    EXPECT_EQ(receipts[0].toObject()["failed"].toInt(), 1);
    const QJsonObject last = o["last_error"].toObject();
    // The time is the error's time, kStart + 2000 ms, written in UTC with milliseconds and a
    // trailing Z.
    EXPECT_EQ(last["time"].toString(), "2023-11-14T22:13:22.000Z");
    EXPECT_EQ(last["text"].toString(), "COM 1: request failed: E507: Trasmissione interrotta");

    // Without an error yet, the field is null rather than missing.
    const QJsonObject fresh =
        QJsonDocument::fromJson(QByteArray::fromStdString(HealthJson(Report(Started(), 0))))
            .object();
    EXPECT_TRUE(fresh["last_error"].isNull());
}

// The text format read line by line, as a collector reads it: every sample belongs to a
// metric announced by HELP and TYPE, has well-formed labels and a number.
TEST(Health, MetricsInTheTextFormat) {
    // Two completed runs and one NoAnswer on channel 1, plus one attention item, read 70 s after
    // the start.
    Health h = Started();
    h.recordIdentification(1, true, "96MP1013579", kStart);
    h.recordOutcome(1, RunResult::Completed, "", kStart + 1000);
    h.recordOutcome(1, RunResult::Completed, "", kStart + 1000);
    h.recordOutcome(1, RunResult::NoAnswer, "E504: x", kStart + 3000);
    h.setAttention("channel-2-off", "SR_START.002 waits on COM 2");
    std::istringstream in(HealthMetrics(Report(h, 70000)));

    // A sample line is a metric name, then braces holding zero or more name="value" labels, then
    // one space and a number. A label value may hold backslash escapes but no bare quote or
    // newline.
    const QRegularExpression sample(
        R"(^([a-zA-Z_:][a-zA-Z0-9_:]*)\{((?:[a-zA-Z_][a-zA-Z0-9_]*="(?:[^"\\\n]|\\.)*",?)*)\} (-?[0-9.eE+]+)$)");
    const QRegularExpression label(R"rx(([a-zA-Z_][a-zA-Z0-9_]*)="((?:[^"\\]|\\.)*)")rx");
    std::set<std::string> helped, typed;
    std::map<std::string, double> values;  // name{channel,result} -> value
    std::string line;
    int samples = 0;
    while (std::getline(in, line)) {
        // The HELP and TYPE lines fill the sets of announced names. A sample is checked against
        // the sets built so far, so its announcement must come before it.
        if (line.rfind("# HELP ", 0) == 0) {
            // The name runs from after "# HELP " to the next space.
            helped.insert(line.substr(7, line.find(' ', 7) - 7));
            continue;
        }
        if (line.rfind("# TYPE ", 0) == 0) {
            std::istringstream t(line.substr(7));
            std::string name, type;
            t >> name >> type;
            EXPECT_TRUE(type == "gauge" || type == "counter") << line;
            if (type == "counter") {
                // A counter's name must end in _total, checked on its last six characters.
                EXPECT_EQ(name.substr(name.size() - 6), "_total") << line;
            }
            typed.insert(name);
            continue;
        }
        const auto m = sample.match(QString::fromStdString(line));
        // ASSERT stops at the first line that does not parse, since the captures below would be
        // empty.
        ASSERT_TRUE(m.hasMatch()) << line;
        const std::string name = m.captured(1).toStdString();
        EXPECT_TRUE(helped.count(name) && typed.count(name)) << "not announced: " << line;
        std::map<std::string, std::string> labels;
        for (auto it = label.globalMatch(m.captured(2)); it.hasNext();) {
            const auto l = it.next();
            labels[l.captured(1).toStdString()] = l.captured(2).toStdString();
        }
        // The captured label is still escaped as in the text, so each quote and backslash of the
        // folder appears with a backslash before it.
        EXPECT_EQ(labels["program_dir"], "/var/lib/kalmar1/till \\\"1\\\"\\\\a") << line;
        // Keys join the name with the channel and result labels, which are empty when absent, so a
        // metric without those labels is read as name{,}.
        values[name + "{" + labels["channel"] + "," + labels["result"] + "}"] =
            m.captured(3).toDouble();
        ++samples;
    }
    // More than ten samples means more metrics were written than the ones checked below.
    EXPECT_GT(samples, 10);
    EXPECT_EQ(values["kalmar1_receipts_total{1,completed}"], 2);
    EXPECT_EQ(values["kalmar1_receipts_total{1,failed}"], 1);
    // Channel 4 has a failed counter at zero, so a channel with no runs still gets its series.
    EXPECT_EQ(values["kalmar1_receipts_total{4,failed}"], 0);
    EXPECT_EQ(values["kalmar1_healthy{,}"], 0);  // the last run failed on the link
    EXPECT_EQ(values["kalmar1_link_up{,}"], 0);
    EXPECT_EQ(values["kalmar1_uptime_seconds{,}"], 70);
    EXPECT_EQ(values["kalmar1_identified_channel{,}"], 1);
    // Whole seconds: (kStart + 3000) / 1000 drops the milliseconds.
    EXPECT_EQ(values["kalmar1_last_error_time_seconds{,}"], (kStart + 3000) / 1000);
    EXPECT_EQ(values["kalmar1_info{,}"], 1);
    // One attention item is set, so the gauge reads 1.
    EXPECT_EQ(values["kalmar1_attention{,}"], 1);
}

// What an operator must act on turns a healthy driver's verdict into "attention" without
// failing the health check; an unhealthy driver stays unhealthy and still lists it.
TEST(Health, Attention) {
    // Each case checks the verdict's healthy flag, word, reason and list, then the same things in
    // the status text and the JSON.
    struct Case {
        const char* name;
        std::function<void(Health&)> events;
        bool healthy;
        std::string word, reason;
        std::vector<std::string> listed;
    };
    const auto identified = [](Health& h) {
        h.recordIdentification(1, true, "96MP1013579", kStart);
    };
    // Items are listed in key order, so channel-2-off ("a") comes before open-receipt ("b"), and
    // when healthy the reason joins them with "; ". An empty text clears its key. An unhealthy
    // verdict keeps its own reason with the last error after a colon. The journal key alone makes
    // the driver unhealthy, with its text as the reason.
    const Case cases[] = {
        {"nothing to do", identified, true, "ok", "", {}},
        {"one thing",
         [&](Health& h) {
             identified(h);
             h.setAttention("open-receipt", "a receipt is open: close it at the register");
         },
         true,
         "attention",
         "a receipt is open: close it at the register",
         {"a receipt is open: close it at the register"}},
        {"two things, in the order of their keys",
         [&](Health& h) {
             identified(h);
             h.setAttention("open-receipt", "b");
             h.setAttention("channel-2-off", "a");
         },
         true,
         "attention",
         "a; b",
         {"a", "b"}},
        {"set, then cleared",
         [&](Health& h) {
             identified(h);
             h.setAttention("open-receipt", "b");
             h.setAttention("open-receipt", "");
         },
         true,
         "ok",
         "",
         {}},
        {"not healthy all the same",
         [&](Health& h) {
             identified(h);
             h.recordOutcome(1, RunResult::NoConnection, "E-20: x", kStart + 1);
             h.setAttention("open-receipt", "b");
         },
         false,
         "not healthy",
         "the last request failed on the link: COM 1: request failed: E-20: x",
         {"b"}},
        {"a journal that cannot be written refuses every request: not healthy",
         [&](Health& h) {
             identified(h);
             h.setAttention(kJournalAttentionKey, "the journal cannot be written");
         },
         false,
         "not healthy",
         "the journal cannot be written",
         {"the journal cannot be written"}},
    };
    for (const Case& c : cases) {
        Health h = Started();
        c.events(h);
        const HealthReport report = Report(h, 99000);
        const HealthVerdict v = Judge(report);
        EXPECT_EQ(v.healthy, c.healthy) << c.name;
        EXPECT_EQ(v.word(), c.word) << c.name;
        EXPECT_EQ(v.reason, c.reason) << c.name;
        EXPECT_EQ(v.attention, c.listed) << c.name;

        const std::string text = HealthText(report);
        // The status line reads "health: " and the word, followed by a comma and the reason when
        // there is one.
        EXPECT_NE(
            text.find("health: " + c.word + (c.reason.empty() ? "\n" : ", " + c.reason + "\n")),
            std::string::npos)
            << c.name << "\n"
            << text;
        for (const std::string& item : c.listed)
            EXPECT_NE(text.find("attention: " + item + "\n"), std::string::npos) << c.name;
        const QJsonObject o =
            QJsonDocument::fromJson(QByteArray::fromStdString(HealthJson(report))).object();
        EXPECT_EQ(o["healthy"].toBool(), c.healthy) << c.name;
        EXPECT_EQ(o["health"].toString().toStdString(), c.word) << c.name;
        EXPECT_EQ(o["attention"].toArray().size(), static_cast<qsizetype>(c.listed.size()))
            << c.name;
    }
}

// setAttention returns true only when the stored text changes. An empty text removes the key, so
// clearing a key that is already absent returns false.
TEST(Health, SettingAttentionTellsWhetherAnythingChanged) {
    Health h;
    EXPECT_TRUE(h.setAttention("k", "x"));
    EXPECT_FALSE(h.setAttention("k", "x"));
    EXPECT_TRUE(h.setAttention("k", "y"));
    EXPECT_TRUE(h.setAttention("k", ""));
    EXPECT_FALSE(h.setAttention("k", ""));
    EXPECT_TRUE(h.attention.empty());
}

// A request ended without a run counts as failed and is the last error, but says nothing of
// the link.
TEST(Health, RefusedRequestIsCounted) {
    // The NoConnection run and the refusal on channel 1 give two failures, and channel 9 is out of
    // range. The refusal sets the last error but leaves lastRunFailedOnLink as the earlier run set
    // it.
    Health h = Started();
    h.recordIdentification(1, true, "96MP1013579", kStart);
    h.recordOutcome(1, RunResult::NoConnection, "E-20: x", kStart + 1);
    h.recordRefusal(1, "E506: Trasmissione non avvenuta: file di input non presente", kStart + 2);
    h.recordRefusal(9, "E506: x", kStart + 3);  // no channel: not counted
    EXPECT_EQ(h.receipts[0].failed, 2u);
    EXPECT_EQ(h.lastErrorMs, kStart + 2);
    EXPECT_EQ(h.lastError,
              "COM 1: request failed: E506: Trasmissione non avvenuta: file di input non presente");
    EXPECT_TRUE(h.lastRunFailedOnLink);
}

}  // namespace
}  // namespace kalmar1::app
