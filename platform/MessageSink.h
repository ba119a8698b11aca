#pragma once

#include <string>
#include <vector>

namespace kalmar1::platform {

// Where the texts go that the window shows: message boxes, the status line and the display
// of ECR messages. The window implements it; headless, every text is one line on stderr.
// Texts are the program's own bytes (Windows-1252).
class MessageSink {
public:
    virtual ~MessageSink() = default;
    virtual void messageBox(const std::string& text) = 0;
    virtual void statusLine(const std::string& text) = 0;
    virtual void ecrMessage(const std::string& text) = 0;
    // A warning for the log that asks nothing of the user (a line of a command file left
    // out). By default one time-stamped line on standard error.
    virtual void logLine(const std::string& text);
};

// Headless: one time-stamped line per text on standard error.
class StderrMessageSink : public MessageSink {
public:
    void messageBox(const std::string& text) override;
    void statusLine(const std::string& text) override;
    void ecrMessage(const std::string& text) override;
    // Any other line the headless driver reports (channel states, start and stop).
    static void line(const std::string& kind, const std::string& text);
};

// Keeps every text; for tests.
class RecordingMessageSink : public MessageSink {
public:
    void messageBox(const std::string& text) override { boxes.push_back(text); }
    void statusLine(const std::string& text) override { status.push_back(text); }
    void ecrMessage(const std::string& text) override { ecr.push_back(text); }
    void logLine(const std::string& text) override { log.push_back(text); }
    std::vector<std::string> boxes, status, ecr, log;
};

}  // namespace kalmar1::platform
