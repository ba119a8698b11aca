#include "app/RequestFiles.h"

#include <QDate>
#include <QLocale>
#include <QTime>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/Clock.h"

namespace kalmar1::app {

namespace fs = std::filesystem;

std::string ChannelFileName(const std::string& base, int channel) {
    return base + ".00" + std::to_string(channel);
}

bool WriteWholeFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    out.close();
    return static_cast<bool>(out);
}

std::string ReadWholeFile(const std::string& path, bool* ok) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (ok) *ok = false;
        return {};
    }
    std::ostringstream s;
    s << in.rdbuf();
    if (ok) *ok = true;
    return s.str();
}

bool WriteLines(const std::string& path, const std::vector<std::string>& lines) {
    std::string content;
    for (const auto& l : lines) content += l + "\r\n";
    return WriteWholeFile(path, content);
}

bool RequestFiles::exists(const std::string& name) const {
    std::error_code ec;
    return fs::is_regular_file(path(name), ec);
}

bool RequestFiles::VerifyExistenceAndKill(const std::string& name) {
    std::error_code ec;
    const std::string p = path(name);
    if (!fs::exists(p, ec)) return true;
    return fs::remove(p, ec) && !ec;
}

void RequestFiles::LogLine(const std::string& text) {
    const platform::DateTime now = clock_.localNow();
    const QLocale locale = QLocale::system();
    const std::string date =
        locale.toString(QDate(now.year, now.month, now.day), QLocale::ShortFormat).toStdString();
    const std::string time =
        locale.toString(QTime(now.hour, now.minute, now.second), QLocale::ShortFormat)
            .toStdString();
    std::ofstream out(path("LOGFILE.TXT"), std::ios::binary | std::ios::app);
    if (!out) return;
    const std::string line = date + " " + time + " " + text + "\r\n";
    out.write(line.data(), static_cast<std::streamsize>(line.size()));
}

void RequestFiles::killOrLog(const std::string& base, const std::string& failureText) {
    if (!currentChannelValid()) return;
    if (!VerifyExistenceAndKill(ChannelFileName(base, run_.currentChannel))) LogLine(failureText);
}

void RequestFiles::SubKillErrFile() {
    killOrLog("SR_ERR", "Errore nella Kill di SR_ERR");
}
void RequestFiles::SubKillFileOut() {
    killOrLog("SR_OUT", "Errore nella Kill di SR_OUT");
}
void RequestFiles::SubKillDatiFile() {
    killOrLog("SR_DATI", "Errore nella Kill di SR_DATI");
}

void RequestFiles::SubKillStartFile() {
    if (!currentChannelValid()) return;
    const int n = run_.currentChannel;
    if (!exists(ChannelFileName("SR_START", n))) return;
    // The result marker comes first: a host that sees SR_START gone finds FINESCO or SR_ERR
    // already there, never neither.
    if (!exists(ChannelFileName("SR_ERR", n))) {
        if (!WriteWholeFile(channelPath("FINESCO", n), "finesco")) {
            LogLine("Errore nella Kill di SR_START");
        }
    }
    if (!VerifyExistenceAndKill(ChannelFileName("SR_START", n))) {
        LogLine("Errore nella Kill di SR_START");
    }
}

bool RequestFiles::WriteErrFile(const std::string& message, int channel) {
    if (channel < 1 || channel > 4) return false;
    return WriteWholeFile(channelPath("SR_ERR", channel), message + "\r\n");
}

void RequestFiles::StartUpCleanUp() {
    for (int n = 1; n <= 4; ++n) {
        for (const char* base : {"SR_START", "SR_MATR", "SR_ERR", "SR_DATI", "SR_OUT", "FINESCO"}) {
            VerifyExistenceAndKill(ChannelFileName(base, n));
        }
    }
}

void RequestFiles::ShutDownCleanUp(int channel) {
    for (const char* base : {"SR_MATR", "SR_START", "SR_ERR", "SR_OUT", "FINESCO"}) {
        VerifyExistenceAndKill(ChannelFileName(base, channel));
    }
}

}  // namespace kalmar1::app
