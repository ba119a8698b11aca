/*
 * Adapts the conversion's callbacks to the driver's parts. Trace lines go to the trace log with
 * its timestamp in front; messages become message boxes and warnings log lines; register reads go
 * to the read runner.
 */
#include "app/ConversionBridge.h"

#include "dump/ReadRunner.h"
#include "ecrlink/TraceLog.h"
#include "platform/MessageSink.h"

namespace kalmar1::app {

void ConversionBridge::trace(const std::string& line) {
    trace_.write(trace_.FormatTraceTimestamp() + line);
}

void ConversionBridge::message(const std::string& text) {
    messages_.messageBox(text);
}

void ConversionBridge::warning(const std::string& text) {
    messages_.logLine(text);
}

bool ConversionBridge::runRead(int kind, bool zero, const std::string& outputPath) {
    return reads_.runRead(kind, zero, outputPath);
}

bool ConversionBridge::traceOpen() const {
    return trace_.isOpen();
}

}  // namespace kalmar1::app
