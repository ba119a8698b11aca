#pragma once

// The communication traces: the trace file of one run or identification, and the keep-alive
// trace that grows by the lines of every keep-alive run. Lines are bytes followed by CR LF;
// the control bytes of frames are written as they are.

#include <QFile>
#include <string>

#include "platform/Clock.h"

namespace kalmar1::ecrlink {

struct LinkSettings;

// The stamp in front of every trace line, from a UTC reading: "YYYYMMDD_hhmmss.mmm <--> " with
// the hour plus one, not wrapped (23 h gives "24").
std::string FormatTraceTimestamp(const platform::DateTime& utc);

// "TRACE_YYYYMM" and "TRACE_YYYYMMDD_hhmmss.TXT" from a local reading.
std::string TraceMonthFolderName(const platform::DateTime& local);
std::string TraceFileName(const platform::DateTime& local);

inline constexpr const char* kKeepAliveTraceName = "TRACE_KEEPALIVE.TXT";

class TraceLog {
public:
    TraceLog(const LinkSettings& settings, const platform::Clock& clock)
        : settings_(settings), clock_(clock) {}
    TraceLog(const TraceLog&) = delete;
    TraceLog& operator=(const TraceLog&) = delete;

    // The stamp of the current moment.
    std::string FormatTraceTimestamp() const;

    // Opens a new trace file named after the current local time in the month folder of the
    // data folder (the data folder itself when the month folder cannot be made), replacing a
    // file of the same name. False when it cannot be opened; the trace then stays closed.
    bool open();
    void close();
    bool isOpen() const { return file_.isOpen(); }
    std::string path() const { return path_; }

    // One line to the trace file, when the trace option is on and a file is open.
    void write(const std::string& line);
    // One line to the trace file whenever one is open, whatever the option.
    void writeIfOpen(const std::string& line);

    // One line to the keep-alive trace, only while a keep-alive run is in progress with the
    // trace and keep-alive options on. The file is opened and closed for each line; failures
    // drop the line.
    void TraceKeepAliveError(const std::string& line);

    void setKeepAliveRun(bool running) { keepAliveRun_ = running; }
    bool keepAliveRun() const { return keepAliveRun_; }

private:
    const LinkSettings& settings_;
    const platform::Clock& clock_;
    QFile file_;
    std::string path_;
    bool keepAliveRun_ = false;
};

}  // namespace kalmar1::ecrlink
