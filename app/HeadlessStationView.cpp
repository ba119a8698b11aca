#include "app/StationView.h"
#include "platform/MessageSink.h"

namespace kalmar1::app {

using platform::StderrMessageSink;

void HeadlessStationView::channelIndicator(int channel, bool available) {
    StderrMessageSink::line("channel", "COM " + std::to_string(channel) +
                                           (available ? " available" : " not available"));
}

void HeadlessStationView::trayBusy(bool busy) {
    StderrMessageSink::line("state", busy ? "Kalmar1 in esecuzione..." : "Kalmar1 in attesa esecuzione...");
}

void HeadlessStationView::serialShown(const std::string& serial) {
    StderrMessageSink::line("serial", serial);
}

void HeadlessStationView::dumpStatus(int channel, const std::string& text) {
    StderrMessageSink::line("dump", "COM " + std::to_string(channel) + " " + text);
}

void HeadlessStationView::dataFolderShown(const std::string& path) {
    StderrMessageSink::line("data folder", path);
}

void HeadlessStationView::closingNotice(bool shown) {
    if (shown) StderrMessageSink::line("state", " Chiusura programma Kalmar1 in corso ...");
}

}  // namespace kalmar1::app
