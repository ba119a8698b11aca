#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/ResultTexts.h"
#include "app/Settings.h"

namespace kalmar1::app {

namespace {

std::string Trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    const auto e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

bool IsNumeric(const std::string& text) {
    const std::string t = Trim(text);
    if (t.empty()) return false;
    std::size_t i = (t[0] == '-' || t[0] == '+') ? 1 : 0;
    bool digit = false, point = false;
    for (; i < t.size(); ++i) {
        if (t[i] >= '0' && t[i] <= '9')
            digit = true;
        else if (t[i] == '.' && !point)
            point = true;
        else
            return false;
    }
    return digit;
}

bool On(const std::string& f) {
    return f == "1";
}
bool Positive(const std::string& f) {
    return LeadingNumber(f) > 0;
}
const char* Flag(bool v) {
    return v ? "1" : "0";
}

}  // namespace

std::vector<std::string> ReadSettingFields(const std::string& content) {
    std::vector<std::string> fields;
    std::size_t i = 0;
    const std::size_t n = content.size();
    while (i < n) {
        // One field: skip blanks, then a quoted text or plain text up to a comma or line end.
        while (i < n && (content[i] == ' ' || content[i] == '\t')) ++i;
        std::string field;
        if (i < n && content[i] == '"') {
            const std::size_t close = content.find('"', i + 1);
            const std::size_t stop = close == std::string::npos ? n : close;
            field = content.substr(i + 1, stop - i - 1);
            i = close == std::string::npos ? n : close + 1;
            while (i < n && content[i] != ',' && content[i] != '\r' && content[i] != '\n') ++i;
        } else {
            const std::size_t start = i;
            while (i < n && content[i] != ',' && content[i] != '\r' && content[i] != '\n') ++i;
            field = Trim(content.substr(start, i - start));
        }
        if (i < n) {
            if (content[i] == ',') {
                ++i;
            } else {
                if (content[i] == '\r' && i + 1 < n && content[i + 1] == '\n') ++i;
                ++i;
            }
        }
        fields.push_back(field);
    }
    return fields;
}

void ApplyChannelFile(const std::vector<std::string>& fields, Settings& s) {
    const std::string v = fields.empty() ? std::string() : fields[0];
    if (v.size() < 4) {
        s.channelEnabled = {true, true, true, true};
        return;
    }
    for (std::size_t k = 0; k < 4; ++k) s.channelEnabled[k] = v[k] == '1';
}

void ApplyOptionsFile(const std::vector<std::string>& f, Settings& s,
                      bool (*validAddress)(const std::string&)) {
    auto has = [&](std::size_t line) { return f.size() >= line; };
    auto at = [&](std::size_t line) -> const std::string& { return f[line - 1]; };
    if (has(1)) {
        const double v = LeadingNumber(at(1));
        s.openReceiptPolicy = (at(1).empty() || v > 2 || v < 0) ? 0 : static_cast<int>(v);
    }
    if (has(3)) s.link.trace = On(at(3));
    if (has(4)) s.compZor = On(at(4));
    if (has(5)) s.link.remoteIp = validAddress(at(5)) ? at(5) : std::string();
    if (has(6) && IsNumeric(at(6))) {
        const double v = LeadingNumber(at(6));
        if (v >= 0 && v < static_cast<double>(kTimeoutEntries.size())) {
            s.link.connectionTimeoutIndex = static_cast<int>(v);
        }
    }
    if (has(7)) {
        const double port = IsNumeric(at(7)) ? LeadingNumber(at(7)) : 23;
        s.link.remotePort = port >= 0 && port <= 65535 ? static_cast<int>(port) : 23;
    }
    if (has(8)) s.inputNonFiscal = Trim(at(8)) == "1";
    if (has(9)) s.link.keepAlive = Trim(at(9)) == "1";
    if (has(10)) s.forceRegKey = Trim(at(10)) == "1";
    if (has(11)) s.invertDiscountsOnReturn = Trim(at(11)) == "1";
    if (has(12)) s.printArticleCode = On(at(12));
    if (has(13)) s.disableTotalsRead = Positive(at(13));
    if (has(14)) s.noCloseButton = Positive(at(14));
    if (has(15)) s.fastMode = at(15) == "F";
    if (has(16)) s.xonXoff = Positive(at(16));
    if (has(17)) s.link.dieBold = Positive(at(17));
    if (has(18)) s.payment.CheckLogPagamento = Positive(at(18));
    if (has(19) && !at(19).empty()) s.payment.serviceAddress = at(19);
    if (has(20)) s.payment.CheckDisabStampaPagamento = Positive(at(20));
}

std::string FormatChannelFile(const Settings& s) {
    std::string v = "0000";
    for (std::size_t k = 0; k < 4; ++k) {
        if (s.channelEnabled[k]) v[k] = '1';
    }
    return v + "\r\n";
}

std::string FormatOptionsFile(const Settings& s, bool (*validAddress)(const std::string&)) {
    const int policy =
        s.openReceiptPolicy >= 0 && s.openReceiptPolicy <= 2 ? s.openReceiptPolicy : 2;
    std::vector<std::string> lines = {
        std::to_string(policy),
        "1",
        Flag(s.link.trace),
        Flag(s.compZor),
        (s.link.remoteIp.empty() || !validAddress(s.link.remoteIp)) ? " " : s.link.remoteIp,
        " " + std::to_string(s.link.connectionTimeoutIndex),
        std::to_string(s.link.remotePort),
        s.inputNonFiscal ? "1" : "0",
        Flag(s.link.keepAlive),
        Flag(s.forceRegKey),
        Flag(s.invertDiscountsOnReturn),
        Flag(s.printArticleCode),
        Flag(s.disableTotalsRead),
        Flag(s.noCloseButton),
        s.fastMode ? "F" : "S",
        Flag(s.xonXoff),
        Flag(s.link.dieBold),
        Flag(s.payment.CheckLogPagamento),
    };
    if (!s.payment.serviceAddress.empty()) lines.push_back(s.payment.serviceAddress);
    lines.push_back(Flag(s.payment.CheckDisabStampaPagamento));
    std::string out;
    for (const auto& l : lines) out += l + "\r\n";
    return out;
}

std::string FormatNumber(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15g", v);
    return buf;
}

TimerValue CorrectTimerValue(const std::string& text) {
    const double v = LeadingNumber(text);
    TimerValue t;
    if (!(v > 0)) return t;
    if (v < 100) {
        const double secs = std::max(std::min(v, 60.0), kMinPollingIntervalMs / 1000.0);
        t.intervalMs = static_cast<int>(std::lround(secs * 1000));
        t.shown = FormatNumber(secs);
    } else {
        const double ms = std::min(v, 60000.0);
        t.intervalMs = static_cast<int>(std::lround(ms));
        t.shown = FormatNumber(ms);
    }
    return t;
}

TimerEntry EnteredTimerValue(const std::string& text) {
    const double v = LeadingNumber(text);
    TimerEntry e;
    e.text = text;
    e.notAllowed = v == 0;
    if (!(v > 0)) return e;
    const TimerValue t = CorrectTimerValue(text);
    e.intervalMs = t.intervalMs;
    e.store = true;
    if (v < 100) e.text = t.shown;
    return e;
}

void ApplyTimerFile(const std::vector<std::string>& fields, Settings& s) {
    const TimerValue t = CorrectTimerValue(fields.empty() ? std::string() : fields[0]);
    s.pollingIntervalMs = t.intervalMs;
    s.timerText = t.shown;
}

std::string FormatTimerFile(const Settings& s) {
    return s.timerText + "\r\n";
}

}  // namespace kalmar1::app
