/*
 * Passes the conversion's service calls on to objects the driver owns. Trace lines get a timestamp
 * and go to the trace log, messages go to a message box, warnings go to a log line, and READ work
 * goes to the read runner. The references are borrowed and must outlive this object.
 */
#include "app/RunConversionServices.h"

#include "dump/ReadRunner.h"
#include "ecrlink/TraceLog.h"
#include "platform/MessageSink.h"

namespace kalmar1::app {

void RunConversionServices::trace(const std::string& line) {
    trace_.write(trace_.FormatTraceTimestamp() + line);
}

void RunConversionServices::message(const std::string& text) {
    messages_.messageBox(text);
}

void RunConversionServices::warning(const std::string& text) {
    messages_.logLine(text);
}

bool RunConversionServices::runRead(int kind, bool zero, const std::string& outputPath) {
    return reads_.runRead(kind, zero, outputPath);
}

bool RunConversionServices::traceOpen() const {
    return trace_.isOpen();
}

}  // namespace kalmar1::app
