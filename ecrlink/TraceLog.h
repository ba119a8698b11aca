#pragma once

// The communication traces: the trace file of one run or identification, and the keep-alive
// trace that grows by the lines of every keep-alive run. Lines are bytes followed by CR LF;
// the control bytes of frames are written as they are.
//
// The data folder is shared with the host, so the traces trust nothing found there: a month
// folder or a trace file that is a symbolic link is never written through, and a trace file
// never replaces another one (two runs in one second get two files).

#include <cstdint>
#include <string>

#include "platform/Clock.h"
#include "platform/SafeFiles.h"

namespace kalmar1::ecrlink {

struct LinkSettings;

// The stamp in front of every trace line, from a local reading: "YYYYMMDD_hhmmss.mmm <--> ".
std::string FormatTraceTimestamp(const platform::DateTime& local);

// "TRACE_YYYYMM" and "TRACE_YYYYMMDD_hhmmss.TXT" from a local reading; from the second file of
// the same second on, a number before the extension: "TRACE_YYYYMMDD_hhmmss_2.TXT".
std::string TraceMonthFolderName(const platform::DateTime& local);
std::string TraceFileName(const platform::DateTime& local, int number = 1);

inline constexpr const char* kKeepAliveTraceName = "TRACE_KEEPALIVE.TXT";

// Removes the trace month folders of `dataFolder` that are more than `keepMonths` months before
// the month of `now` (0 or less: none). Only folders named exactly TRACE_YYYYMM go; a link of
// that name is left alone. Answers how many went.
int PruneTraceFolders(const std::string& dataFolder, const platform::DateTime& now, int keepMonths);

class TraceLog {
public:
    TraceLog(const LinkSettings& settings, const platform::Clock& clock)
        : settings_(settings), clock_(clock) {}
    TraceLog(const TraceLog&) = delete;
    TraceLog& operator=(const TraceLog&) = delete;

    // The stamp of the current moment.
    std::string FormatTraceTimestamp() const;

    // Opens a new trace file named after the current local time in the month folder of the
    // data folder (the data folder itself when the month folder cannot be made or is a link).
    // A name already taken gets the next number. False when no file can be made; the trace
    // then stays closed.
    bool open();
    void close();
    bool isOpen() const { return file_.isOpen(); }
    std::string path() const { return path_; }

    // Whether write() keeps a line now, and whether TraceKeepAliveError() does. A caller builds
    // a stamped line only when one of them holds: the stamp costs more than a whole exchange.
    bool writing() const;
    bool writingKeepAlive() const;
    bool writingAny() const { return writing() || writingKeepAlive(); }

    // One line to the trace file, when the trace option is on and a file is open.
    void write(const std::string& line);
    // One line to the trace file whenever one is open, whatever the option.
    void writeIfOpen(const std::string& line);

    // One line to the keep-alive trace, only while a keep-alive run is in progress with the
    // trace and keep-alive options on. The file is opened and closed for each line; failures
    // drop the line. Once it has reached its size limit it becomes TRACE_KEEPALIVE.TXT.1
    // (replacing an older one) and a new file begins.
    void TraceKeepAliveError(const std::string& line);

    // The trace month folders older than the settings keep; at start-up.
    int PruneOldTraceFolders() const;

    void setKeepAliveRun(bool running) { keepAliveRun_ = running; }
    bool keepAliveRun() const { return keepAliveRun_; }

private:
    const LinkSettings& settings_;
    const platform::Clock& clock_;
    platform::WritingFile file_;
    std::string path_;
    bool keepAliveRun_ = false;
};

}  // namespace kalmar1::ecrlink
