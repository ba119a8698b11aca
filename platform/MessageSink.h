#pragma once

#include <string>
#include <vector>

namespace kalmar1::platform {

// Debug: what the window would show (its Italian status texts, the channel lights), for
// following a run step by step; written only when KALMAR1_DEBUG is set.
enum class LogLevel { Error, Warning, Info, Debug };

// "error", "warning", "info", "debug".
const char* LogLevelName(LogLevel level);

// One log line: `stamp` + " " + level + " " + kind + ": " + text. Under the journal
// (`journal`) without a stamp of our own, and with the level as a syslog priority prefix:
// "<3>", "<4>", "<6>" or "<7>". `text` is the program's own bytes (Windows-1252), given as UTF-8.
std::string FormatLogLine(LogLevel level, const std::string& kind, const std::string& text,
                          bool journal, const std::string& stamp);

// Whether standard error goes to the system journal: JOURNAL_STREAM names the very stream
// that standard error is (a child whose standard error was redirected inherits the variable
// but not the stream).
bool StderrIsJournal();

// Writes one log line on standard error, with the local time as its stamp; a debug line only
// when the environment variable KALMAR1_DEBUG is set and not empty.
void WriteLogLine(LogLevel level, const std::string& kind, const std::string& text);

// Where the texts go that the window shows: message boxes, the status line and the display
// of ECR messages, and the log. The window implements the texts; headless, every text is one
// line on stderr. Texts are the program's own bytes (Windows-1252).
class MessageSink {
public:
    virtual ~MessageSink() = default;
    virtual void messageBox(const std::string& text) = 0;
    virtual void statusLine(const std::string& text) = 0;
    virtual void ecrMessage(const std::string& text) = 0;
    // An event for the log, in any front end; `kind` names its area ("link", "state", ...).
    virtual void logEvent(LogLevel level, const std::string& kind, const std::string& text) {
        WriteLogLine(level, kind, text);
    }
    // A warning for the log that asks nothing of the user (a line of a command file left
    // out): a "conversion" event.
    virtual void logLine(const std::string& text) {
        logEvent(LogLevel::Warning, "conversion", text);
    }
};

// Headless: every text is a log line.
class StderrMessageSink : public MessageSink {
public:
    void messageBox(const std::string& text) override;
    void statusLine(const std::string& text) override;
    void ecrMessage(const std::string& text) override;
    // A failure that has no sink at hand (a file that could not be written): an error line.
    static void line(const std::string& kind, const std::string& text) {
        WriteLogLine(LogLevel::Error, kind, text);
    }
};

}  // namespace kalmar1::platform
