#pragma once

// The request file set of the four station channels in the data folder, and the small
// routines that delete files of a channel. Failures while deleting are logged to LOGFILE.TXT
// and skipped.

#include <string>
#include <vector>

#include "app/RunState.h"

namespace kalmar1::platform {
class Clock;
}

namespace kalmar1::app {

// "SR_START.003" for ("SR_START", 3).
std::string ChannelFileName(const std::string& base, int channel);

class RequestFiles {
public:
    RequestFiles(const std::string& dataFolder, RunState& run, const platform::Clock& clock)
        : dataFolder_(dataFolder), run_(run), clock_(clock) {}

    const std::string& dataFolder() const { return dataFolder_; }
    std::string path(const std::string& name) const { return dataFolder_ + "/" + name; }
    std::string channelPath(const std::string& base, int channel) const {
        return path(ChannelFileName(base, channel));
    }
    bool exists(const std::string& name) const;

    // Deletes data folder + name when it exists. Answers false when it could not be deleted.
    bool VerifyExistenceAndKill(const std::string& name);

    // Of the current channel; nothing when it is not 1 to 4.
    void SubKillErrFile();
    void SubKillFileOut();
    void SubKillDatiFile();
    // Ends the request of the current channel: FINESCO ("finesco", 7 bytes) is written when no
    // SR_ERR is there, and only then SR_START goes.
    void SubKillStartFile();

    // SR_ERR of `channel`: the message and CR LF, replacing any earlier content.
    bool WriteErrFile(const std::string& message, int channel);

    // Every request file of every channel, at start-up.
    void StartUpCleanUp();
    // The files of one channel at shut-down (SR_DATI stays).
    void ShutDownCleanUp(int channel);

    // One line of LOGFILE.TXT: short date, blank, short time, blank, text.
    void LogLine(const std::string& text);

private:
    bool currentChannelValid() const {
        return run_.currentChannel >= 1 && run_.currentChannel <= 4;
    }
    void killOrLog(const std::string& base, const std::string& failureText);

    std::string dataFolder_;
    RunState& run_;
    const platform::Clock& clock_;
};

// Writes `content` to `path`, replacing the file. False when it could not be written.
bool WriteWholeFile(const std::string& path, const std::string& content);
// The file's bytes; nothing read when it is missing or unreadable (`ok` tells which).
std::string ReadWholeFile(const std::string& path, bool* ok = nullptr);
// Writes lines with CR LF ends.
bool WriteLines(const std::string& path, const std::vector<std::string>& lines);

}  // namespace kalmar1::app
