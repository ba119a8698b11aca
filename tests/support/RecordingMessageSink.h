/*
 * Stands in for the platform's message sink in tests. Each message box, status line, register
 * message and log line is appended to its own vector in call order, so a test can check what was
 * said afterwards.
 */
#pragma once

#include <string>
#include <vector>

#include "platform/MessageSink.h"

namespace kalmar1::platform {

// Keeps every text and log line.
class RecordingMessageSink : public MessageSink {
public:
    void messageBox(const std::string& text) override { boxes.push_back(text); }
    void statusLine(const std::string& text) override { status.push_back(text); }
    void ecrMessage(const std::string& text) override { ecr.push_back(text); }
    void logLine(const std::string& text) override { log.push_back(text); }
    void logEvent(LogLevel level, const std::string& kind, const std::string& text) override {
        events.push_back(Event{level, kind, text});
    }
    // A structured log call is kept whole, with its level and kind beside the text, so a test can
    // check all three.
    struct Event {
        LogLevel level;
        std::string kind, text;
    };
    std::vector<std::string> boxes, status, ecr, log;
    std::vector<Event> events;
};

}  // namespace kalmar1::platform
