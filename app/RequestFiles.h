#pragma once

// The request file set of the four station channels in the data folder, and the small
// routines that delete files of a channel. Failures while deleting are logged to LOGFILE.TXT
// and skipped.
//
// Every file is written through platform/SafeFiles: a whole file replaces the name (a link
// planted there is replaced, never followed), LOGFILE.TXT grows only as a plain file, and a
// failed write (a full disk) is reported, with its cause, on stderr.

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "platform/SafeFiles.h"

namespace kalmar1::platform {
class Clock;
}

namespace kalmar1::app {

// "SR_START.003" for ("SR_START", 3).
std::string ChannelFileName(const std::string& base, int channel);

class RequestFiles {
public:
    RequestFiles(const std::string& dataFolder, const platform::Clock& clock)
        : dataFolder_(dataFolder), clock_(clock) {}

    const std::string& dataFolder() const { return dataFolder_; }
    std::string path(const std::string& name) const { return dataFolder_ + "/" + name; }
    std::string channelPath(const std::string& base, int channel) const {
        return path(ChannelFileName(base, channel));
    }
    bool exists(const std::string& name) const;

    // Deletes data folder + name when it exists. Answers false when it could not be deleted.
    bool VerifyExistenceAndKill(const std::string& name);

    // Of `channel`; nothing when it is not 1 to 4.
    void SubKillErrFile(int channel);
    void SubKillFileOut(int channel);
    void SubKillDatiFile(int channel);

    // Ends the request of `channel` with its result: on
    // success (no `errMessage`) SR_ERR goes and FINESCO ("finesco", 7 bytes) is written; on
    // failure SR_ERR is written and no FINESCO stays. Only once the result is in place does
    // SR_START go, so a host that sees SR_START gone always finds the result. The outcome
    // decides the marker, never what lies under SR_ERR's name. False when the result could
    // not be put in place or SR_START could not be removed (`why` tells; also logged): the
    // request is then not ended, and ending it again later is harmless.
    bool EndRequest(int channel, const std::optional<std::string>& errMessage,
                    std::string* why = nullptr);

    // SR_ERR of `channel`: the message and CR LF, replacing any earlier content. False when it
    // could not be written; the failure and the message then go to stderr and LOGFILE.TXT.
    bool WriteErrFile(const std::string& message, int channel, std::string* why = nullptr);
    // Ends the request of `channel` with an error (EndRequest with `message`).
    bool EndWithError(const std::string& message, int channel) {
        return EndRequest(channel, message);
    }

    // What the start-up clean-up leaves of a channel: the error it told the host (SR_ERR), a
    // result owed from before the stop (SR_ERR or FINESCO, and SR_OUT), or also the request
    // whose result still waits to be written.
    enum class Keep { Nothing, Error, Result, ResultAndRequest };
    // Every request file of every channel, at start-up, but what `keep` says.
    void StartUpCleanUp(const std::array<Keep, 4>& keep = {});
    // The files of one channel at shut-down (SR_DATI stays). A channel whose SR_START is still
    // there keeps its request and result files for the next start.
    void ShutDownCleanUp(int channel);

    // One line of LOGFILE.TXT: short date, blank, short time, blank, text. A line that cannot
    // be written goes to stderr with the cause.
    void LogLine(const std::string& text);

    // The calls the request files are written through (nullptr: the system's). Tests put a
    // full disk here; the run hands it to its CheckedOutputFile.
    void setFileIo(platform::FileIo* io) { io_ = io; }
    platform::FileIo* fileIo() const { return io_; }

private:
    void killOrLog(const std::string& base, int channel, const std::string& failureText);

    std::string dataFolder_;
    const platform::Clock& clock_;
    platform::FileIo* io_ = nullptr;
};

// Writes `content` to `path`, replacing the file whole (platform::ReplaceFile). False when it
// could not be written; the cause is then in `error` and on stderr.
bool WriteWholeFile(const std::string& path, const std::string& content,
                    std::string* error = nullptr, platform::FileIo* io = nullptr);
// The file's bytes; nothing read when it is missing, unreadable or not a plain file (`ok` tells
// which). Never blocks on a pipe or a device under the name; such a name is reported on stderr.
std::string ReadWholeFile(const std::string& path, bool* ok = nullptr);
// Writes lines with CR LF ends.
bool WriteLines(const std::string& path, const std::vector<std::string>& lines);

// SR_OUT of a run. The lines go to a temporary file beside it, and close() puts the whole file
// in place: the host never reads half of it, and a failed write (a full disk) is known before
// the request is ended. A link planted under the name is replaced, never followed.
//
//     CheckedOutputFile out(c.request.outputFile, c.files.fileIo());
//     out.writeLine(...);
//     if (!out.close()) { /* the receipt is printed, SR_OUT is not there: out.error() */ }
class CheckedOutputFile {
public:
    // ok() is false when the file cannot be started (error() tells why); later lines are then
    // dropped and close() answers false.
    explicit CheckedOutputFile(const std::string& path, platform::FileIo* io = nullptr);
    bool ok() const { return result_.ok; }
    // The line and CR LF.
    void writeLine(const std::string& line);
    // Puts the file in place. False when a write, the flush, the close or the rename failed,
    // or the file could not be started; nothing is put in place then (an SR_OUT already there
    // stays as it was), and the failure goes to stderr. A second close() answers the same.
    bool close();
    const std::string& error() const { return result_.error; }

private:
    platform::WritingFile file_;
    platform::FileResult result_;
};

}  // namespace kalmar1::app
