#pragma once

#include <string>

namespace kalmar1::app {

// What the window (or, headless, standard error) shows of the station besides the texts of
// platform::MessageSink. Every member has a do-nothing default.
class StationView {
public:
    virtual ~StationView() = default;
    // Whether the window is shown: some texts are shown only then. Headless answers true, so
    // that they reach the log.
    virtual bool windowShown() const { return false; }
    virtual void channelIndicator(int /*channel*/, bool /*available*/) {}
    // Tray icon and tooltip: "Kalmar1 in esecuzione..." while busy, else
    // "Kalmar1 in attesa esecuzione...".
    virtual void trayBusy(bool /*busy*/) {}
    virtual void timerIndicator(const std::string& /*text*/) {}
    virtual void timerFieldVisible(bool /*visible*/) {}
    // The timer value field after "Set timer" replaced the entered value ("75" becomes "60").
    virtual void timerValueShown(const std::string& /*text*/) {}
    virtual void timerGroupCaption(const std::string& /*text*/) {}
    virtual void keepAliveCount(int /*count*/) {}
    virtual void serialShown(const std::string& /*serial*/) {}
    virtual void dumpStatus(int /*channel*/, const std::string& /*text*/) {}
    virtual void dataFolderShown(const std::string& /*path*/) {}
    virtual void connectionIndicator(bool /*connected*/) {}
    // A caption of the network frame's buttons: "Reset Connessione" (`resetButton`) or "Valida IP".
    virtual void networkButtonCaption(bool /*resetButton*/, const std::string& /*caption*/) {}
    // "Abilita Inversione Sconti su Reso" is hidden once the register accepts returns.
    virtual void inversionOptionShown(bool /*shown*/) {}
    // The notice " Chiusura programma Kalmar1 in corso ..." while shutting down.
    virtual void closingNotice(bool /*shown*/) {}
    // The settings changed in the driver (for example channels switched off).
    virtual void settingsChanged() {}
    // What an operator must act on, one item per line; empty when nothing.
    virtual void attentionShown(const std::string& /*text*/) {}
};

// Headless: the station's states as lines on standard error.
class HeadlessStationView : public StationView {
public:
    bool windowShown() const override { return true; }
    void channelIndicator(int channel, bool available) override;
    void trayBusy(bool busy) override;
    void serialShown(const std::string& serial) override;
    void dumpStatus(int channel, const std::string& text) override;
    void dataFolderShown(const std::string& path) override;
    void closingNotice(bool shown) override;
};

}  // namespace kalmar1::app
