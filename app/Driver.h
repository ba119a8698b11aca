#pragma once

// The driver: owns the settings, the run state and everything that serves the four station
// channels, composes the request cycle and its trigger, and carries out start-up and
// shut-down. Documented operations keep their names (`ScanAndRun`, `IdentifyEcr`, ...).

#include <QObject>
#include <functional>
#include <memory>
#include <string>

#include "app/CardPayment.h"
#include "app/RequestCycle.h"
#include "app/RequestFiles.h"
#include "app/RequestJournal.h"
#include "app/RunConversionServices.h"
#include "app/RunState.h"
#include "app/Settings.h"
#include "app/SettingsFileGuard.h"
#include "app/Trigger.h"
#include "conversion/CommandConverter.h"
#include "dump/DumpSettings.h"
#include "dump/DumpStatus.h"
#include "dump/EcrDump.h"
#include "dump/ReadRunner.h"
#include "ecrlink/EcrLink.h"
#include "ecrlink/LinkEvents.h"
#include "invoice/VatTable.h"

namespace kalmar1::platform {
class Clock;
class DataMutex;
class EventPump;
class MessageSink;
}  // namespace kalmar1::platform

namespace kalmar1::app {

class StationView;

struct DriverOptions {
    std::string programDir;       // settings files, VAT table, manual, tempSL.txt
    std::string dataDirOverride;  // --data-dir; empty: the per-user store or the program folder
    bool onda = true;             // --onda
    // The custom data folder of the per-user settings store (empty when none is set).
    std::function<std::string()> customDataDir;
};

class Driver : public QObject, private ecrlink::LinkEvents {
    Q_OBJECT
public:
    Driver(DriverOptions options, platform::Clock& clock, platform::EventPump& pump,
           platform::DataMutex& mutex, platform::MessageSink& messages, StationView& view);
    ~Driver() override;

    // Start-up. False when the data folder does not exist (the message has been shown).
    bool start();
    // Shut-down, normal or short path; the caller ends the program afterwards.
    // `keepRequestFiles`: after a stop that waited for a request to end, its result files stay
    // for the host to read, as every other request file (the next start clears them).
    void stop(bool keepRequestFiles = false);
    // KMCHKCOM.TXT, KMCHKSCO.TXT and the VAT table, each written anew, except a file that
    // changed on disk since the driver read it: that file wins, and the log says so.
    void SaveSettings();
    // Reads the settings files and the VAT table again once no cycle runs (SIGHUP), and puts
    // the new values in force: scan mode, interval, and a new register address or port at the
    // next connection.
    void reloadSettings();

    // The request cycle and what triggers it; both exist once `start` has chosen the data
    // folder.
    RequestCycle& cycle() { return *cycle_; }
    Trigger& trigger() { return *trigger_; }
    // A cycle is busy (false before start-up has built it).
    bool cycleBusy() const { return cycle_ && cycle_->busy(); }
    bool runInProgress() const { return cycle_ && cycle_->phase() == RequestCycle::Phase::Running; }
    bool identificationInProgress() const {
        return cycle_ && cycle_->phase() == RequestCycle::Phase::Identifying;
    }
    // Who does the register's side of the cycle: the driver's own work through the link unless
    // another is given (before or after start). The own work exists once started.
    void useRegisterWork(RegisterWork& work);
    RegisterWork& ownRegisterWork() { return cycle_->ownRegisterWork(); }

    // The window's and the control socket's actions, and the tests' way in. Each goes through
    // the trigger, so that none of them starts inside a cycle.
    void ScanAndRun() { trigger_->ScanAndRun(); }
    void onPollTick() { trigger_->onPollTick(); }
    void useFastMode() { trigger_->useFastMode(); }
    void useSlowMode() { trigger_->useSlowMode(); }
    // "Esegui Test": a test request for the highest enabled and identified channel, written
    // now or once the cycle in progress and any request of that channel have ended. False
    // when the command is disabled or no channel qualifies.
    bool requestTestReceipt() { return trigger_->requestTestReceipt(); }
    // Applies a new value of the timer field ("Set timer").
    void changePollInterval(const std::string& fieldText);
    // The buttons of the network frame: "Reset Connessione" and "Valida IP". Their captions
    // come back through the view. A reset waits until no cycle is using the connection.
    void resetConnection();
    bool validateIp() { return link_.ValidateIpAction(); }

    // An error number the register reported during an exchange.
    void onRegisterError(int number) override { cycle_->onRegisterError(number); }

    Settings& settings() { return settings_; }
    const Settings& settings() const { return settings_; }
    RunState& run() { return run_; }
    const RunState& run() const { return run_; }
    const std::string& dataFolder() const { return dataFolder_; }
    const std::string& programDir() const { return options_.programDir; }
    bool pollingTimerActive() const { return trigger_ && trigger_->pollingTimerActive(); }
    int pollingTimerIntervalMs() const { return settings_.pollingIntervalMs; }
    RequestFiles& files() { return *files_; }
    ecrlink::EcrLink& link() { return link_; }
    const dump::DumpStatusState& dumpStatus() const { return dumpStatus_; }
    dump::DumpStatusState& dumpStatus() { return dumpStatus_; }
    invoice::VatTable& vatTable() { return vatTable_; }

    const CardPayment& payment() const { return payment_; }

    // The request journal (exists once `start` has run).
    RequestJournal& journal() { return *journal_; }

    // How runs and identifications ended, for whoever keeps the figures.
    CycleObservers observers;
    // Whether the register can be reached, for whoever keeps the figures.
    void watchLink(ecrlink::LinkWatcher& watcher) { linkWatcher_ = &watcher; }

private:
    // LinkEvents
    void connectionIndicator(bool connected) override;
    void linkMade() override;
    void linkLost(const std::string& cause) override;
    void returnsEnabledFound() override;
    void buttonCaption(ecrlink::LinkButton button, const std::string& caption) override;

    std::string settingsPath(const char* name) const { return options_.programDir + "/" + name; }
    bool chooseDataFolder();
    void loadSettings();
    void loadVatTable();
    // The bytes of a settings file of the program folder, remembered for SaveSettings.
    std::string readSettingsFile(const char* name, bool* found = nullptr);
    void saveSettingsFile(const char* name, const std::string& content);
    // Tells the host how a request that a stop cut short ended, as far as the journal knows.
    void tellInterrupted(const InterruptedRequest& request);

    DriverOptions options_;
    platform::Clock& clock_;
    platform::EventPump& pump_;
    platform::DataMutex& mutex_;
    platform::MessageSink& messages_;
    StationView& view_;
    ecrlink::LinkWatcher* linkWatcher_ = nullptr;

    Settings settings_;
    SettingsFileGuard settingsFiles_;
    RunState run_;
    std::string dataFolder_;
    std::unique_ptr<RequestFiles> files_;

    ecrlink::EcrLink link_;
    conversion::ConversionState conversionState_;
    invoice::VatTable vatTable_;
    invoice::InvoiceState invoiceState_;
    dump::DumpSettings dumpSettings_;
    dump::DumpStatusState dumpStatus_;
    dump::EcrDump dump_;
    dump::ReadRunner reads_;
    RunConversionServices conversionServices_;
    CardPayment payment_;

    std::unique_ptr<RequestJournal> journal_;
    std::unique_ptr<RunServices> services_;
    RegisterWork* registerWork_ = nullptr;
    std::unique_ptr<RequestCycle> cycle_;
    std::unique_ptr<Trigger> trigger_;
};

}  // namespace kalmar1::app
