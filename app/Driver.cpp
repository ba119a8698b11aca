/*
 * Drives the register link, the request files and the polling for one program folder. The
 * constructor wires the link, dump reader, conversion services and card payment to the driver's
 * own settings and folders by reference. start then chooses the data folder, builds the request
 * files, journal, run services, cycle and trigger in dependency order, settles what a previous
 * stop left owed to the host, and starts polling. Settings reloads and connection resets are
 * queued on the trigger's runWhenIdle rather than run at once. stop either aborts a run in
 * progress or cleans the channel files.
 */
#include "app/Driver.h"

#include <filesystem>

#include <Version.h>

#include "app/ReceiptSettlement.h"
#include "app/ResultTexts.h"
#include "app/StationView.h"
#include "ecrlink/Connection.h"
#include "platform/Clock.h"
#include "platform/DataMutex.h"
#include "platform/EventPump.h"
#include "platform/MessageSink.h"

namespace kalmar1::app {

namespace fs = std::filesystem;

namespace {

bool FolderExists(const std::string& path) {
    std::error_code ec;
    return !path.empty() && fs::is_directory(path, ec);
}

std::string WithoutTrailingSeparator(std::string path) {
    // Only one trailing separator of either kind is dropped, and never from a one-character root,
    // so "data/" gives "data" and "/" stays "/".
    if (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
    return path;
}

}  // namespace

// Members are built in declaration order, and link_ takes settings_.link while dump_ takes link_,
// so each must be declared after what it uses. settings_ holds only defaults here; the parts keep
// references and see the values that start loads.
Driver::Driver(DriverOptions options, platform::Clock& clock, platform::EventPump& pump,
               platform::DataMutex& mutex, platform::MessageSink& messages, StationView& view)
    : options_(std::move(options)),
      clock_(clock),
      pump_(pump),
      mutex_(mutex),
      messages_(messages),
      view_(view),
      link_(settings_.link, pump, mutex, messages, *this),
      dump_(link_, dumpSettings_, link_.ecrInfo().EcrModelGroupA, &messages),
      reads_(dump_),
      conversionServices_(vatTable_, invoiceState_, link_.trace(), messages, reads_),
      payment_(settings_.payment, dataFolder_, pump, messages, link_) {}

Driver::~Driver() = default;

// An explicit --data-dir must exist or start fails. Otherwise the program folder is used, unless
// customDataDir names an existing folder, which then wins; a custom folder that does not exist is
// passed over without a message.
bool Driver::chooseDataFolder() {
    if (!options_.dataDirOverride.empty()) {
        const std::string dir = WithoutTrailingSeparator(options_.dataDirOverride);
        if (!FolderExists(dir)) {
            messages_.messageBox(dir + " : DIR NON ESISTENTE");
            return false;
        }
        dataFolder_ = dir;
    } else {
        dataFolder_ = WithoutTrailingSeparator(options_.programDir);
        const std::string custom =
            options_.customDataDir ? options_.customDataDir() : std::string();
        if (FolderExists(custom)) dataFolder_ = WithoutTrailingSeparator(custom);
        if (!FolderExists(dataFolder_)) {
            messages_.messageBox(dataFolder_ + " : DIR NON ESISTENTE");
            return false;
        }
    }
    view_.dataFolderShown(dataFolder_);
    return true;
}

// A missing file reads as empty text with found false. Each read, present or not, is noted in
// settingsFiles_ so that a later save can tell whether the file changed on disk in between.
std::string Driver::readSettingsFile(const char* name, bool* found) {
    std::optional<std::string> content = ReadSettingsFile(settingsPath(name));
    if (found != nullptr) *found = content.has_value();
    settingsFiles_.seen(settingsPath(name), content);
    return content.value_or(std::string());
}

// A file changed by someone else since it was read is left as it is and only a warning is logged.
void Driver::saveSettingsFile(const char* name, const std::string& content) {
    if (settingsFiles_.write(settingsPath(name), content) ==
        SettingsFileGuard::Outcome::ChangedOnDisk) {
        messages_.logEvent(platform::LogLevel::Warning, "settings",
                           std::string(name) +
                               " changed on disk since the driver read it: the file is kept as "
                               "it is, the driver's own values for it are not saved");
    }
}

// The channel file comes first, then the options file or its defaults when it is missing. The
// command-line onda then overrides whatever the options file said, and the timer file comes last.
void Driver::loadSettings() {
    ApplyChannelFile(ReadSettingFields(readSettingsFile("KMCHKCOM.TXT")), settings_);
    bool ok = false;

    const std::string options = readSettingsFile("KMCHKSCO.TXT", &ok);
    if (ok) {
        ApplyOptionsFile(ReadSettingFields(options), settings_, &ecrlink::ValidateIPAddress);
    } else {
        ApplyMissingOptionsFile(settings_);
    }
    settings_.link.onda = options_.onda;

    ApplyTimerFile(ReadSettingFields(readSettingsFile("KMTIMER1.TXT")), settings_);
}

void Driver::loadVatTable() {
    bool found = false;
    const std::string table = readSettingsFile("KMVALIVA.txt", &found);
    vatTable_ = found ? invoice::ParseVatTable(table) : invoice::kDefaultVatTable;
}

void Driver::reloadSettings() {
    // trigger_ exists only after start, so a reload requested earlier does nothing.
    if (!trigger_) return;  // before start-up has read them the first time
    trigger_->runWhenIdle([this] {
        // The copy taken before reading lets each change below be compared against the values in
        // use.
        const Settings before = settings_;
        loadSettings();
        loadVatTable();
        // What the register told stays true whatever the file says.
        if (link_.ecrInfo().EcrReturnsEnabled) settings_.invertDiscountsOnReturn = false;
        // The reload does not write fastMode directly: the value is put back to the mode in use,
        // and the trigger's mode switch is called instead. For example, if the driver runs fast
        // and the file now says slow, fastMode is reset to true and useSlowMode is called.
        if (settings_.fastMode != before.fastMode) {
            settings_.fastMode = before.fastMode;
            if (before.fastMode) {
                trigger_->useSlowMode();
            } else {
                trigger_->useFastMode();
            }
        }
        view_.timerFieldVisible(!settings_.fastMode);
        // A new interval is applied at once only when the polling timer is running.
        if (settings_.pollingIntervalMs != before.pollingIntervalMs &&
            trigger_->pollingTimerActive()) {
            trigger_->setPollingTimer(settings_.pollingIntervalMs, true);
        }
        // Only a change of address or port closes the socket; other settings apply without
        // touching the connection.
        const bool registerMoved = settings_.link.remoteIp != before.link.remoteIp ||
                                   settings_.link.remotePort != before.link.remotePort;
        if (registerMoved) link_.CloseSocketConnection();
        view_.settingsChanged();
        const ecrlink::LinkSettings& l = settings_.link;
        messages_.logEvent(
            platform::LogLevel::Info, "settings",
            "read again from " + options_.programDir + ": register " +
                (l.remoteIp.empty() ? std::string("none")
                                    : l.remoteIp + ":" + std::to_string(l.remotePort)) +
                ", policy " + std::to_string(settings_.openReceiptPolicy) + ", " +
                (settings_.fastMode ? "fast" : "slow") + " mode, interval " +
                std::to_string(settings_.pollingIntervalMs) + " ms");
    });
}

// The verdict comes from the journal's facts: whether a sale document was closed, and whether
// payment was asked and answered. A Completed verdict with an empty SR_OUT becomes
// OutputNotWritten. Completed removes the command file and ends the request plainly. Any other
// result writes its error message, and the log names only the part before the first colon, or the
// whole message when it has none.
void Driver::tellInterrupted(const InterruptedRequest& r) {
    RunResult result =
        InterruptedRequestResult(!r.saleClosedDocument.empty(), r.paymentAsked, r.paymentAnswered);
    // SR_OUT is written whole once the sale is done; a stop before that leaves none.
    if (result == RunResult::Completed &&
        ReadWholeFile(files_->channelPath("SR_OUT", r.channel)).empty())
        result = RunResult::OutputNotWritten;
    std::string told;
    if (result == RunResult::Completed) {
        files_->SubKillDatiFile(r.channel);
        files_->EndRequest(r.channel, std::nullopt);
        told = "its sale was closed on the register: FINESCO";
    } else {
        const std::string message = ResultTextsFor(result).errMessage;
        files_->EndWithError(message, r.channel);
        told = message.substr(0, message.find(':'));
    }
    messages_.logLine("request " + std::to_string(r.id) + " of channel " +
                      std::to_string(r.channel) +
                      " was interrupted by a stop of the driver: " + told + " told to the host");
}

bool Driver::start() {
    // 1, 2: interval, data folder.
    settings_.pollingIntervalMs = 1000;
    if (!chooseDataFolder()) return false;
    // Order matters: the run services take the files and journal, the cycle takes the services,
    // and the trigger takes the cycle.
    files_ = std::make_unique<RequestFiles>(dataFolder_, clock_);
    journal_ = std::make_unique<RequestJournal>(settingsPath("KALMAR1_JOURNAL.TXT"), clock_);
    services_ = std::make_unique<RunServices>(
        RunServices{settings_, run_, *files_, link_, payment_, conversionState_,
                    conversionServices_, pump_, messages_, *journal_, options_.programDir});
    cycle_ = std::make_unique<RequestCycle>(*services_, dumpStatus_, view_, observers);
    // A RegisterWork given before start is handed on to the new cycle here.
    if (registerWork_) cycle_->useRegisterWork(*registerWork_);
    trigger_ =
        std::make_unique<Trigger>(*cycle_, settings_, dataFolder_, clock_, pump_, messages_, view_);
    settings_.link.dataFolder = dataFolder_;
    dumpSettings_ = dump::LoadDumpSettings();
    // Only the first character of a non-empty decimal separator is used.
    if (!dumpSettings_.decimalSeparator.empty())
        link_.setDecimalSeparator(dumpSettings_.decimalSeparator[0]);

    // 3-5: defaults, then the settings files.
    settings_.payment.serviceAddress = payment::kDefaultServiceAddress;
    run_ = RunState{};
    loadSettings();

    // 6: every channel starts unidentified. What the host is still owed is given first, and
    // stays through the clean-up: what became of a request a stop of the driver cut short, a
    // result that could not be written before the stop, a request never accepted (E512).
    using Keep = RequestFiles::Keep;
    // keep has one entry per channel, indexed channel − 1, so channel 1 is keep[0].
    std::array<Keep, 4> keep{};
    const auto keepOf = [&keep](int channel) -> Keep& {
        return keep[static_cast<std::size_t>(channel - 1)];
    };
    // There are three passes in priority order: interrupted requests, then undelivered results,
    // then SR_START files still present. A channel claimed by an earlier pass is skipped by the
    // later ones.
    for (const InterruptedRequest& r : journal_->interrupted()) {
        if (r.told || r.channel < 1 || r.channel > kChannelCount) continue;
        keepOf(r.channel) = Keep::Result;
        tellInterrupted(r);
        // Not noted, the next start tells the host the same again: harmless, but logged.
        if (!journal_->told(r.id))
            messages_.logEvent(platform::LogLevel::Warning, "journal",
                               journal_->lastError() + "; request " + std::to_string(r.id) +
                                   " will be told again at the next start");
    }
    for (const UndeliveredResult& u : journal_->undelivered()) {
        if (keepOf(u.channel) != Keep::Nothing) continue;
        AcceptedRequest request;
        request.channel = u.channel;
        request.start = u.start;
        request.dati = u.dati;
        cycle_->setUndelivered(request, u.result, u.id);
        // A request the host wrote anew while the driver was down is left to the loop below.
        keepOf(u.channel) = cycle_->resultWaiting(u.channel) ? Keep::ResultAndRequest
                            : files_->exists(ChannelFileName("SR_START", u.channel)) ? Keep::Nothing
                                                                                     : Keep::Result;
        messages_.logLine("the result " + std::to_string(HostCode(u.result)) + " of request " +
                          std::to_string(u.id) + " of channel " + std::to_string(u.channel) +
                          ", not written before the stop, is given to the host now");
    }
    for (int n = 1; n <= kChannelCount; ++n) {
        if (keepOf(n) != Keep::Nothing) continue;
        if (!files_->exists(ChannelFileName("SR_START", n))) {
            // The last result given before the stop (a stop waits for the request in
            // progress, an upgrade restarts at once) stays for a host that has not read it yet;
            // the channel's next request clears it.
            if (journal_->lastResultsGiven()[static_cast<std::size_t>(n - 1)]) {
                keepOf(n) = Keep::Result;
            }
            continue;
        }
        keepOf(n) = Keep::Error;
        files_->EndWithError(ResultTextsFor(RunResult::NeverAccepted).errMessage, n);
        messages_.logLine("a request of channel " + std::to_string(n) +
                          " found at start-up was not run: E512 told to the host");
    }
    // keep is final only here, after all three passes.
    files_->StartUpCleanUp(keep);
    std::array<bool, 4> errToKeep{};
    // errToKeep is true for each channel whose keep is anything but Nothing; keep {Result,
    // Nothing, Error, Nothing} gives {true, false, true, false}.
    for (std::size_t i = 0; i < keep.size(); ++i) errToKeep[i] = keep[i] != Keep::Nothing;
    cycle_->setInterrupted(journal_->interrupted(), errToKeep);
    link_.trace().PruneOldTraceFolders();
    for (int n = 1; n <= kChannelCount; ++n) view_.channelIndicator(n, true);

    // 7: the interval as corrected, written back.
    saveSettingsFile("KMTIMER1.TXT", FormatTimerFile(settings_));

    // 8: the VAT table.
    loadVatTable();

    // 10: tray icon, idle.
    view_.trayBusy(false);

    // 11: the connection, when an address is set.
    if (!settings_.link.remoteIp.empty()) link_.OpenSocketConnection(false);

    // 12: the polling timer runs in both modes; in fast mode its first tick scans once and
    // starts the identification, notifications drive the scans afterwards.
    if (settings_.fastMode) trigger_->useFastMode();
    view_.timerFieldVisible(!settings_.fastMode);
    // The timer is started with the interval as loaded, in either mode; fast mode was switched on
    // just before.
    trigger_->setPollingTimer(settings_.pollingIntervalMs, true);
    return true;
}

// KMTIMER1.TXT is not saved here; start and changePollInterval write the timer file themselves.
void Driver::SaveSettings() {
    saveSettingsFile("KMCHKCOM.TXT", FormatChannelFile(settings_));
    saveSettingsFile("KMCHKSCO.TXT", FormatOptionsFile(settings_, &ecrlink::ValidateIPAddress));
    saveSettingsFile("KMVALIVA.txt", invoice::FormatVatTable(vatTable_));
}

void Driver::stop(bool keepRequestFiles) {
    // The trigger stops first, so no new scan begins while the driver closes.
    if (trigger_) trigger_->stop();
    run_.closing = true;
    view_.closingNotice(true);
    pump_.pause(1000);

    // A request or identification still running is aborted instead of waited for, and its request
    // files stay. Only this path closes the trace.
    if (runInProgress() || identificationInProgress()) {
        // Short path: a wait in progress ends through the abort; the request files stay.
        pump_.raiseAbort();
        pump_.processPending();
        SaveSettings();
        link_.trace().close();
        link_.CloseSocketConnection();
        mutex_.release();
        view_.closingNotice(false);
        return;
    }

    // With keepRequestFiles every channel file is left; otherwise each channel is cleaned after
    // its own pause.
    for (int n = 1; n <= kChannelCount && !keepRequestFiles; ++n) {
        pump_.pause(1000);
        files_->ShutDownCleanUp(n);
    }
    SaveSettings();
    link_.CloseSocketConnection();
    mutex_.release();
    view_.closingNotice(false);
}

// The pointer is kept so that a cycle made later by start gets the work too; a cycle that already
// exists gets it at once.
void Driver::useRegisterWork(RegisterWork& work) {
    registerWork_ = &work;
    if (cycle_) cycle_->useRegisterWork(work);
}

void Driver::resetConnection() {
    // The reset waits for an idle moment through the trigger, and trigger_ must exist, which start
    // ensures.
    trigger_->runWhenIdle([this] { link_.ResetConnectionAction(); });
}

void Driver::connectionIndicator(bool connected) {
    view_.connectionIndicator(connected);
}

// Without a link watcher set, link events are dropped.
void Driver::linkMade() {
    if (linkWatcher_ != nullptr) linkWatcher_->linkMade();
}

void Driver::linkLost(const std::string& cause) {
    if (linkWatcher_ != nullptr) linkWatcher_->linkLost(cause);
}

// The register's report switches inversion off for good; reloadSettings keeps it off afterwards.
void Driver::returnsEnabledFound() {
    settings_.invertDiscountsOnReturn = false;
    view_.inversionOptionShown(false);
    view_.settingsChanged();
}

void Driver::buttonCaption(ecrlink::LinkButton button, const std::string& caption) {
    // The view is told whether the caption belongs to the reset button or to the other network
    // button.
    view_.networkButtonCaption(button == ecrlink::LinkButton::ResetConnection, caption);
}

// The change is refused during a run. The entry's interval is applied even when a message reports
// the value as not allowed. Only an entry marked store updates timerText, the field and
// KMTIMER1.TXT. The timer is stopped, given the new interval, and restarted only if it was running
// before.
void Driver::changePollInterval(const std::string& fieldText) {
    if (runInProgress()) {
        messages_.messageBox("Connessione in corso, valore non accettato");
        return;
    }
    const TimerEntry entry = EnteredTimerValue(fieldText);
    if (entry.notAllowed) messages_.messageBox("Valore non ammesso");
    const bool wasEnabled = trigger_->pollingTimerActive();
    trigger_->setPollingTimer(settings_.pollingIntervalMs, false);
    settings_.pollingIntervalMs = entry.intervalMs;
    if (entry.store) {
        settings_.timerText = entry.text;
        // The field is rewritten only when the stored text differs from what was typed.
        if (entry.text != fieldText) view_.timerValueShown(entry.text);
        WriteWholeFile(settingsPath("KMTIMER1.TXT"), entry.text + "\r\n");
    }
    trigger_->setPollingTimer(settings_.pollingIntervalMs, wasEnabled);
}

}  // namespace kalmar1::app
