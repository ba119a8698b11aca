/*
 * Implements the station view with no window: each indicator, status or notice the window would
 * show becomes one Debug log line whose kind names what changed, for example "channel" with "COM 3
 * available"; closingNotice writes only when the notice is shown, and hiding it writes nothing.
 */
#include "app/StationView.h"
#include "platform/MessageSink.h"

namespace kalmar1::app {

namespace {

void Line(const std::string& kind, const std::string& text) {
    // What the window would show; the log's own lines tell what happened.
    platform::WriteLogLine(platform::LogLevel::Debug, kind, text);
}

}  // namespace

void HeadlessStationView::channelIndicator(int channel, bool available) {
    Line("channel",
         "COM " + std::to_string(channel) + (available ? " available" : " not available"));
}

void HeadlessStationView::trayBusy(bool busy) {
    Line("state", busy ? "Kalmar1 in esecuzione..." : "Kalmar1 in attesa esecuzione...");
}

void HeadlessStationView::serialShown(const std::string& serial) {
    Line("serial", serial);
}

void HeadlessStationView::dumpStatus(int channel, const std::string& text) {
    Line("dump", "COM " + std::to_string(channel) + " " + text);
}

void HeadlessStationView::dataFolderShown(const std::string& path) {
    Line("data folder", path);
}

void HeadlessStationView::closingNotice(bool shown) {
    if (shown) Line("state", " Chiusura programma Kalmar1 in corso ...");
}

}  // namespace kalmar1::app
