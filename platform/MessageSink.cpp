/*
 * Builds log lines and writes them on standard error, and maps the headless sink's texts onto
 * them. WriteLogLine drops debug lines unless KALMAR1_DEBUG is set, checks whether stderr is the
 * journal, and stamps local time only when it is not. FormatLogLine converts the Windows-1252 text
 * to UTF-8 and flattens line breaks. StderrMessageSink sends message boxes as errors, status texts
 * as debug, and ECR texts by their prefix.
 */
#include "platform/MessageSink.h"

#include <sys/stat.h>
#include <QDateTime>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/Windows1252.h"

namespace kalmar1::platform {

const char* LogLevelName(LogLevel level) {
    switch (level) {
        case LogLevel::Error:
            return "error";
        case LogLevel::Warning:
            return "warning";
        case LogLevel::Info:
            return "info";
        case LogLevel::Debug:
            return "debug";
    }
    // Reached only for a value outside the enumerators, which is then named as info.
    return "info";
}

namespace {

// syslog priorities: err, warning, info.
const char* JournalPrefix(LogLevel level) {
    switch (level) {
        case LogLevel::Error:
            return "<3>";
        case LogLevel::Warning:
            return "<4>";
        case LogLevel::Info:
            return "<6>";
        case LogLevel::Debug:
            return "<7>";
    }
    // A value outside the enumerators gets the info priority.
    return "<6>";
}

}  // namespace

std::string FormatLogLine(LogLevel level, const std::string& kind, const std::string& text,
                          bool journal, const std::string& stamp) {
    std::string shown = Windows1252ToUtf8(text);
    // One event, one line: a line break inside a text would read as a second event.
    for (char& c : shown) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    // Warning, kind "ecr" and text "ERRORE ECR N.3" under the journal give "<4>ecr: ERRORE ECR
    // N.3".
    if (journal) return JournalPrefix(level) + kind + ": " + shown;
    return stamp + " " + LogLevelName(level) + " " + kind + ": " + shown;
}

bool StderrIsJournal() {
    const char* stream = std::getenv("JOURNAL_STREAM");
    if (stream == nullptr || *stream == '\0') return false;
    struct stat st {};
    // Descriptor 2 is standard error; when fstat fails, stderr is taken as not the journal.
    if (::fstat(2, &st) != 0) return false;
    // Device and inode are written in decimal, joined by a colon, to compare with the variable's
    // text.
    const std::string expected = std::to_string(static_cast<unsigned long long>(st.st_dev)) + ":" +
                                 std::to_string(static_cast<unsigned long long>(st.st_ino));
    return std::string_view(stream) == expected;
}

void WriteLogLine(LogLevel level, const std::string& kind, const std::string& text) {
    if (level == LogLevel::Debug) {
        const char* debug = std::getenv("KALMAR1_DEBUG");
        if (debug == nullptr || *debug == '\0') return;
    }
    const bool journal = StderrIsJournal();
    // The journal stamps lines itself, so the clock is read only when stderr is not the journal.
    const std::string stamp = journal ? std::string()
                                      : QDateTime::currentDateTime()
                                            .toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"))
                                            .toStdString();
    const std::string line = FormatLogLine(level, kind, text, journal, stamp) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    // Flushed after each line, so the line is out before the call returns.
    std::fflush(stderr);
}

void StderrMessageSink::messageBox(const std::string& text) {
    logEvent(LogLevel::Error, "message", text);
}
void StderrMessageSink::statusLine(const std::string& text) {
    logEvent(LogLevel::Debug, "status", text);
}
void StderrMessageSink::ecrMessage(const std::string& text) {
    // An empty text only clears the window's display: nothing happened.
    if (text.empty()) return;
    // "ERRORE ECR N.x": the register refused a command; anything else is what it answered.
    logEvent(text.rfind("ERRORE", 0) == 0 ? LogLevel::Warning : LogLevel::Debug, "ecr", text);
}

}  // namespace kalmar1::platform
