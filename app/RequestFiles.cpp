/*
 * Keeps the per-channel request files of the data folder. Names come from ChannelFileName,
 * deletions go through VerifyExistenceAndKill, and writes go through platform ReplaceFile or
 * AppendToFile with the FileIo set on the object. EndRequest puts the result (SR_ERR or FINESCO)
 * in place before it removes SR_START. StartUpCleanUp and ShutDownCleanUp sweep a channel's files,
 * sparing what Keep or a waiting SR_START asks for. Write failures are printed on stderr, and
 * failed deletions and error-file writes also reach LOGFILE.TXT through LogLine.
 */
#include "app/RequestFiles.h"

#include <QDate>
#include <QLocale>
#include <QTime>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "platform/Clock.h"
#include "platform/MessageSink.h"

namespace kalmar1::app {

namespace fs = std::filesystem;

std::string ChannelFileName(const std::string& base, int channel) {
    // The extension is ".00" followed by the decimal channel, so it has three characters only for
    // channels 0 to 9; ("SR_OUT", 2) gives "SR_OUT.002".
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
    std::string content;
    const platform::FileResult r = platform::ReadRegularFile(path, content);
    // A missing file is ordinary (a first start); anything else is worth a line.
    if (!r && r.cause != ENOENT) platform::StderrMessageSink::line("file", r.error);
    if (ok) *ok = r.ok;
    return content;
}

bool WriteLines(const std::string& path, const std::vector<std::string>& lines) {
    std::string content;
    // Every line, the last included, ends in CR LF, and an empty vector writes an empty file; the
    // system's calls are used and the error text is dropped.
    for (const auto& l : lines) content += l + "\r\n";
    return WriteWholeFile(path, content);
}

CheckedOutputFile::CheckedOutputFile(const std::string& path, platform::FileIo* io) {
    platform::WriteOptions options;
    options.io = io;
    // A failed open stays in result_, so writeLine drops every later line and close() reports that
    // failure.
    result_ = file_.open(path, platform::WritingFile::Kind::Replace, options);
}

void CheckedOutputFile::writeLine(const std::string& line) {
    if (!result_) return;
    std::string bytes = line;
    bytes += "\r\n";
    result_ = file_.write(bytes);
}

bool CheckedOutputFile::close() {
    // The guard makes a second close() answer the stored result without closing or printing again.
    if (file_.isOpen()) {
        const platform::FileResult closed = file_.close();
        // A close failure replaces only a success, so an earlier write error stays the one
        // reported.
        if (result_) result_ = closed;
        if (!result_) platform::StderrMessageSink::line("file", result_.error);
    }
    return result_.ok;
}

bool RequestFiles::exists(const std::string& name) const {
    std::error_code ec;
    // The error_code form answers false rather than throwing when the status cannot be read; a
    // link to a plain file counts, since is_regular_file follows links.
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

void RequestFiles::killOrLog(const std::string& base, int channel, const std::string& failureText) {
    if (channel < 1 || channel > 4) return;
    if (!VerifyExistenceAndKill(ChannelFileName(base, channel))) LogLine(failureText);
}

void RequestFiles::SubKillErrFile(int channel) {
    killOrLog("SR_ERR", channel, "Errore nella Kill di SR_ERR");
}
void RequestFiles::SubKillFileOut(int channel) {
    killOrLog("SR_OUT", channel, "Errore nella Kill di SR_OUT");
}
void RequestFiles::SubKillDatiFile(int channel) {
    killOrLog("SR_DATI", channel, "Errore nella Kill di SR_DATI");
}

bool RequestFiles::EndRequest(int channel, const std::optional<std::string>& errMessage,
                              std::string* why) {
    if (channel < 1 || channel > 4) return false;
    std::string failure;
    // On failure the error text goes to SR_ERR first; a FINESCO left from before is removed only
    // after that write succeeded, and a failed write leaves its cause in `failure` through
    // WriteErrFile.
    if (errMessage) {
        if (WriteErrFile(*errMessage, channel, &failure) &&
            !VerifyExistenceAndKill(ChannelFileName("FINESCO", channel))) {
            failure = ChannelFileName("FINESCO", channel) + " cannot be removed";
        }
    } else if (!VerifyExistenceAndKill(ChannelFileName("SR_ERR", channel))) {
        // Both files would leave the host to guess.
        failure = ChannelFileName("SR_ERR", channel) + " cannot be removed";
    } else {
        platform::WriteOptions options;
        options.io = io_;
        const platform::FileResult r =
            platform::ReplaceFile(channelPath("FINESCO", channel), "finesco", options);
        if (!r) {
            platform::StderrMessageSink::line("file", r.error);
            failure = r.error;
        }
    }
    // An empty `failure` means the result is in place; any failure keeps SR_START, so a later
    // EndRequest can run the whole sequence again.
    if (failure.empty() && !VerifyExistenceAndKill(ChannelFileName("SR_START", channel))) {
        failure = ChannelFileName("SR_START", channel) + " cannot be removed";
    }
    if (failure.empty()) return true;
    // The same log text is written whichever step failed; `why` carries the specific cause.
    LogLine("Errore nella Kill di SR_START");
    if (why) *why = failure;
    return false;
}

bool RequestFiles::WriteErrFile(const std::string& message, int channel, std::string* why) {
    if (channel < 1 || channel > 4) return false;
    platform::WriteOptions options;
    options.io = io_;
    const platform::FileResult r =
        platform::ReplaceFile(channelPath("SR_ERR", channel), message + "\r\n", options);
    if (!r) {
        // The host cannot be told; the log keeps what it should have read.
        platform::StderrMessageSink::line("file", r.error + "; the message was: " + message);
        LogLine("Errore nella scrittura di " + ChannelFileName("SR_ERR", channel) + ": " + message);
        if (why) *why = r.error;
    }
    return r.ok;
}

void RequestFiles::StartUpCleanUp(const std::array<Keep, 4>& keep) {
    platform::RemoveLeftoverTemporaries(dataFolder_);
    for (int n = 1; n <= 4; ++n) {
        // Channel n reads keep[n - 1]; the default {} makes every entry Keep::Nothing, the first
        // enumerator, so all six files of every channel go.
        const Keep k = keep[static_cast<std::size_t>(n - 1)];
        for (const std::string base :
             {"SR_START", "SR_MATR", "SR_ERR", "SR_DATI", "SR_OUT", "FINESCO"}) {
            // How Keep spares files: Error keeps SR_ERR; Result keeps SR_ERR, FINESCO and SR_OUT;
            // ResultAndRequest keeps those plus SR_START and SR_DATI; SR_MATR is removed in every
            // case, so Keep::Result on channel 2 removes SR_START.002, SR_MATR.002 and
            // SR_DATI.002.
            const bool result = base == "SR_ERR" || base == "FINESCO" || base == "SR_OUT";
            const bool request = base == "SR_START" || base == "SR_DATI";
            if (k == Keep::Error && base == "SR_ERR") continue;
            if ((k == Keep::Result || k == Keep::ResultAndRequest) && result) continue;
            if (k == Keep::ResultAndRequest && request) continue;
            // The answer is ignored here: a file that cannot be removed is neither logged nor
            // retried.
            VerifyExistenceAndKill(ChannelFileName(base, n));
        }
    }
}

void RequestFiles::ShutDownCleanUp(int channel) {
    // A request still waiting stays with its files: the next start tells the host about it
    // (its result, or that it was not run), where removing it would leave the host untold.
    const bool waiting = exists(ChannelFileName("SR_START", channel));
    // SR_DATI is not in the list, so it survives every shut-down; the channel number is not
    // range-checked here.
    for (const char* base : {"SR_MATR", "SR_START", "SR_ERR", "SR_OUT", "FINESCO"}) {
        if (waiting && std::string(base) != "SR_MATR") continue;
        VerifyExistenceAndKill(ChannelFileName(base, channel));
    }
}

}  // namespace kalmar1::app
