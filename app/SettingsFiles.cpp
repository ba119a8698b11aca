/*
 * Turns the three settings files' text into fields and back, and holds the timer value rule.
 * Reading splits the content with ReadSettingFields and hands the fields to an Apply function,
 * which passes each one to the table entry that owns it. Writing joins the entries' written values
 * with CR LF. KMCHKSCO.TXT maps table line n to field n-1. KMCHKCOM.TXT packs all channels into
 * its one value. KMTIMER1.TXT holds the timer text alone.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/Settings.h"
#include "app/SettingsTable.h"
#include "protocol/Numbers.h"

namespace kalmar1::app {

std::vector<std::string> ReadSettingFields(const std::string& content) {
    std::vector<std::string> fields;
    std::size_t i = 0;
    const std::size_t n = content.size();
    while (i < n) {
        // One field: skip blanks, then a quoted text or plain text up to a comma or line end.
        while (i < n && (content[i] == ' ' || content[i] == '\t')) ++i;
        std::string field;
        if (i < n && content[i] == '"') {
            // An unclosed quote takes the rest of the content. Text after the closing quote, up to
            // the separator, is dropped: `"a,b" x,c` gives "a,b" and "c".
            const std::size_t close = content.find('"', i + 1);
            const std::size_t stop = close == std::string::npos ? n : close;
            field = content.substr(i + 1, stop - i - 1);
            i = close == std::string::npos ? n : close + 1;
            while (i < n && content[i] != ',' && content[i] != '\r' && content[i] != '\n') ++i;
        } else {
            const std::size_t start = i;
            while (i < n && content[i] != ',' && content[i] != '\r' && content[i] != '\n') ++i;
            field = TrimSettingValue(content.substr(start, i - start));
        }
        if (i < n) {
            if (content[i] == ',') {
                ++i;
            } else {
                // A CR LF pair counts as one line end, and a lone CR or LF also ends a field. A
                // trailing line end therefore adds no empty field, while "a,,b" gives "a", "" and
                // "b".
                if (content[i] == '\r' && i + 1 < n && content[i + 1] == '\n') ++i;
                ++i;
            }
        }
        fields.push_back(field);
    }
    return fields;
}

void ApplyChannelFile(const std::vector<std::string>& fields, Settings& s) {
    // An empty file gives an empty value, which the Column reading turns into every channel on.
    const std::string value = fields.empty() ? std::string() : fields[0];
    for (const Setting& setting : SettingsTable()) {
        if (setting.file == StoredIn::Channels) setting.read(value, s, nullptr);
    }
}

void ApplyOptionsFile(const std::vector<std::string>& fields, Settings& s,
                      bool (*validAddress)(const std::string&)) {
    for (const Setting& setting : SettingsTable()) {
        const auto line = static_cast<std::size_t>(setting.line);
        // A shorter file, written by an older version, leaves the later settings as they are.
        if (setting.file == StoredIn::Options && line <= fields.size())
            setting.read(fields[line - 1], s, validAddress);
    }
}

void ApplyMissingOptionsFile(Settings& s) {
    // The number accessor reaches openReceiptPolicy, so this stores 2, the digits of the default
    // text.
    const Setting& policy = *FindSetting("policy");
    policy.number(s) = policy.defaultNumber();
}

std::string FormatChannelFile(const Settings& s) {
    std::string value;
    for (const Setting& setting : SettingsTable()) {
        // Each channel adds one '1' or '0' in table order, COM1 first: COM2 off gives "1011".
        if (setting.file == StoredIn::Channels) value += setting.write(s, nullptr);
    }
    return value + "\r\n";
}

std::string FormatOptionsFile(const Settings& s, bool (*validAddress)(const std::string&)) {
    std::string out;
    for (const Setting& setting : SettingsTable()) {
        if (setting.file != StoredIn::Options) continue;
        bool omitted = false;
        const std::string value = setting.write(s, validAddress, &omitted);
        // A setting that reports itself omitted gets no line at all, not an empty one.
        if (!omitted) out += value + "\r\n";
    }
    return out;
}

std::string FormatNumber(double v) {
    char buf[64];
    // %.15g drops trailing zeros: 0.5 gives "0.5", 60.0 gives "60".
    std::snprintf(buf, sizeof buf, "%.15g", v);
    return buf;
}

TimerValue CorrectTimerValue(const std::string& text) {
    const double v = protocol::LeadingNumber(text);
    TimerValue t;
    // The test is written as !(v > 0) so that NaN also falls back to the defaults.
    if (!(v > 0)) return t;
    if (v < 100) {
        // Seconds are clamped to 0.1..60. "0.05" is raised to 0.1 s, giving 100 ms shown as "0.1".
        // "75" is cut to 60 s, giving 60000 ms shown as "60".
        const double secs = std::max(std::min(v, 60.0), kMinPollingIntervalMs / 1000.0);
        t.intervalMs = static_cast<int>(std::lround(secs * 1000));
        t.shown = FormatNumber(secs);
    } else {
        // From 100 the value is milliseconds and is only cut from above: "250" gives 250 ms,
        // "90000" gives 60000 ms.
        const double ms = std::min(v, 60000.0);
        t.intervalMs = static_cast<int>(std::lround(ms));
        t.shown = FormatNumber(ms);
    }
    return t;
}

TimerEntry EnteredTimerValue(const std::string& text) {
    const double v = protocol::LeadingNumber(text);
    TimerEntry e;
    e.text = text;
    // Zero alone is flagged. A negative value returns the defaults without the flag, and in both
    // cases store stays false and text keeps what was typed.
    e.notAllowed = v == 0;
    if (!(v > 0)) return e;
    const TimerValue t = CorrectTimerValue(text);
    e.intervalMs = t.intervalMs;
    e.store = true;
    // Seconds show their corrected form ("75" becomes "60"). Milliseconds keep the typed text, so
    // "90000" stays while the interval is 60000 ms.
    if (v < 100) e.text = t.shown;
    return e;
}

void ApplyTimerFile(const std::vector<std::string>& fields, Settings& s) {
    // The timer entry's Interval reading sets both pollingIntervalMs and timerText.
    FindSetting("timer")->read(fields.empty() ? std::string() : fields[0], s, nullptr);
}

std::string FormatTimerFile(const Settings& s) {
    return FindSetting("timer")->write(s, nullptr) + "\r\n";
}

}  // namespace kalmar1::app
