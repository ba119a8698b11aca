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
#include "platform/MessageSink.h"

namespace kalmar1::app {

namespace fs = std::filesystem;

std::string ChannelFileName(const std::string& base, int channel) {
    return base + ".00" + std::to_string(channel);
}

bool WriteWholeFile(const std::string& path, const std::string& content, std::string* error,
                    platform::FileIo* io) {
    platform::WriteOptions options;
    options.io = io;
    const platform::FileResult r = platform::ReplaceFile(path, content, options);
    if (!r) {
        platform::StderrMessageSink::line("file", r.error);
        if (error) *error = r.error;
    }
    return r.ok;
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

CheckedOutputFile::CheckedOutputFile(const std::string& path, platform::FileIo* io) {
    platform::WriteOptions options;
    options.io = io;
    result_ = file_.open(path, platform::WritingFile::Kind::Replace, options);
}

void CheckedOutputFile::writeLine(const std::string& line) {
    if (!result_) return;
    std::string bytes = line;
    bytes += "\r\n";
    result_ = file_.write(bytes);
}

bool CheckedOutputFile::close() {
    if (file_.isOpen()) {
        const platform::FileResult closed = file_.close();
        if (result_) result_ = closed;
        if (!result_) platform::StderrMessageSink::line("file", result_.error);
    }
    return result_.ok;
}

bool RequestFiles::exists(const std::string& name) const {
    std::error_code ec;
    return fs::is_regular_file(path(name), ec);
}

bool RequestFiles::VerifyExistenceAndKill(const std::string& name) {
    std::error_code ec;
    const std::string p = path(name);
    // A link under the name goes too, even one that leads nowhere; its target stays.
    if (!fs::exists(fs::symlink_status(p, ec))) return true;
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
    platform::WriteOptions options;
    options.io = io_;
    const platform::FileResult r = platform::AppendToFile(
        path("LOGFILE.TXT"), date + " " + time + " " + text + "\r\n", options);
    if (!r) platform::StderrMessageSink::line("log", r.error + "; the line was: " + text);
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

bool RequestFiles::SubKillStartFile() {
    if (!currentChannelValid()) return true;
    const int n = run_.currentChannel;
    if (!exists(ChannelFileName("SR_START", n))) return true;
    bool ok = true;
    // The result marker comes first: a host that sees SR_START gone finds FINESCO or SR_ERR
    // already there, never neither.
    if (!exists(ChannelFileName("SR_ERR", n))) {
        platform::WriteOptions options;
        options.io = io_;
        const platform::FileResult r =
            platform::ReplaceFile(channelPath("FINESCO", n), "finesco", options);
        if (!r) {
            platform::StderrMessageSink::line("file", r.error);
            LogLine("Errore nella Kill di SR_START");
            ok = false;
        }
    }
    if (!VerifyExistenceAndKill(ChannelFileName("SR_START", n))) {
        LogLine("Errore nella Kill di SR_START");
        ok = false;
    }
    return ok;
}

void RequestFiles::EndWithError(const std::string& message, int channel) {
    WriteErrFile(message, channel);
    run_.currentChannel = channel;
    SubKillStartFile();
}

bool RequestFiles::WriteErrFile(const std::string& message, int channel) {
    if (channel < 1 || channel > 4) return false;
    platform::WriteOptions options;
    options.io = io_;
    const platform::FileResult r =
        platform::ReplaceFile(channelPath("SR_ERR", channel), message + "\r\n", options);
    if (!r) {
        // The host cannot be told; the log keeps what it should have read.
        platform::StderrMessageSink::line("file", r.error + "; the message was: " + message);
        LogLine("Errore nella scrittura di " + ChannelFileName("SR_ERR", channel) + ": " + message);
    }
    return r.ok;
}

void RequestFiles::StartUpCleanUp(const std::array<bool, 4>& keepResult) {
    platform::RemoveLeftoverTemporaries(dataFolder_);
    for (int n = 1; n <= 4; ++n) {
        for (const char* base : {"SR_START", "SR_MATR", "SR_ERR", "SR_DATI", "SR_OUT", "FINESCO"}) {
            const std::string b = base;
            if (keepResult[static_cast<std::size_t>(n - 1)] &&
                (b == "SR_ERR" || b == "SR_OUT" || b == "FINESCO")) {
                continue;
            }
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
