#include "app/Driver.h"

#include <filesystem>

#include <Version.h>

#include "app/ResultTexts.h"
#include "app/StationView.h"
#include "app/Transmission.h"
#include "ecrlink/Connection.h"
#include "platform/Clock.h"
#include "platform/DataMutex.h"
#include "platform/EventPump.h"
#include "platform/MessageSink.h"
#include "platform/WatchForChanges.h"

namespace kalmar1::app {

namespace fs = std::filesystem;

namespace {

bool FolderExists(const std::string& path) {
    std::error_code ec;
    return !path.empty() && fs::is_directory(path, ec);
}

std::string WithoutTrailingSeparator(std::string path) {
    if (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
    return path;
}

}  // namespace

Driver::Driver(DriverOptions options, platform::Clock& clock, platform::EventPump& pump,
               platform::DataMutex& mutex, platform::MessageSink& messages, StationView& view)
    : options_(std::move(options)),
      clock_(clock),
      pump_(pump),
      mutex_(mutex),
      messages_(messages),
      view_(view),
      link_(settings_.link, pump, mutex, messages, *this),
      dump_(link_, dumpSettings_, link_.ecrInfo().EcrModelGroupA),
      reads_(dump_),
      conversionBridge_(vatTable_, invoiceState_, link_.trace(), messages, reads_),
      payment_(settings_.payment, dataFolder_, pump, messages, link_) {
    pollTimer_.setTimerType(Qt::PreciseTimer);
    connect(&pollTimer_, &QTimer::timeout, this, [this] { Timer21_Timer(); });
}

Driver::~Driver() = default;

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
        const std::string custom = options_.customDataDir ? options_.customDataDir() : std::string();
        if (FolderExists(custom)) dataFolder_ = WithoutTrailingSeparator(custom);
        if (!FolderExists(dataFolder_)) {
            messages_.messageBox(dataFolder_ + " : DIR NON ESISTENTE");
            return false;
        }
    }
    view_.dataFolderShown(dataFolder_);
    return true;
}

void Driver::loadSettings() {
    ApplyChannelFile(ReadSettingFields(ReadWholeFile(settingsPath("KMCHKCOM.TXT"))), settings_);
    bool ok = false;

    const std::string options = ReadWholeFile(settingsPath("KMCHKSCO.TXT"), &ok);
    if (ok) {
        ApplyOptionsFile(ReadSettingFields(options), settings_, &ecrlink::ValidateIPAddress);
    } else {
        settings_.openReceiptPolicy = 2;
    }
    settings_.link.onda = options_.onda;

    ApplyTimerFile(ReadSettingFields(ReadWholeFile(settingsPath("KMTIMER1.TXT"))), settings_);
}

bool Driver::Form_Load() {
    // 1, 2: interval, data folder.
    pollIntervalMs_ = 1000;
    if (!chooseDataFolder()) return false;
    files_ = std::make_unique<RequestFiles>(dataFolder_, run_, clock_);
    settings_.link.dataFolder = dataFolder_;
    dumpSettings_ = dump::LoadDumpSettings();
    if (!dumpSettings_.decimalSeparator.empty()) link_.setDecimalSeparator(dumpSettings_.decimalSeparator[0]);

    // 3-5: defaults, then the settings files.
    settings_.payment.serviceAddress = payment::kDefaultServiceAddress;
    run_ = RunState{};
    loadSettings();

    // 6: every channel starts unidentified.
    files_->StartUpCleanUp();
    for (int n = 1; n <= kChannelCount; ++n) view_.channelIndicator(n, true);

    // 7: the interval as corrected, written back.
    WriteWholeFile(settingsPath("KMTIMER1.TXT"), FormatTimerFile(settings_));
    pollIntervalMs_ = settings_.pollingIntervalMs;

    // 8: the VAT table.
    vatTable_ = invoice::LoadVatTable(settingsPath("KMVALIVA.txt"));

    // 10: tray icon, idle.
    view_.trayBusy(false);

    // 11: the connection, when an address is set.
    if (!settings_.link.remoteIp.empty()) link_.OpenSocketConnection(false);

    // 12: the polling timer runs in both modes; in fast mode its first tick scans once and
    // starts the identification, notifications drive the scans afterwards.
    if (settings_.fastMode) OptionFAST_Click();
    view_.timerFieldVisible(!settings_.fastMode);
    setPollingTimer(pollIntervalMs_, true);
    return true;
}

void Driver::SaveSettings() {
    WriteWholeFile(settingsPath("KMCHKCOM.TXT"), FormatChannelFile(settings_));
    if (settings_.openReceiptPolicy < 0 || settings_.openReceiptPolicy > 2) settings_.openReceiptPolicy = 2;
    WriteWholeFile(settingsPath("KMCHKSCO.TXT"), FormatOptionsFile(settings_, &ecrlink::ValidateIPAddress));
    invoice::SaveVatTable(settingsPath("KMVALIVA.txt"), vatTable_);
}

void Driver::Form_Unload() {
    StopWatching();
    pollTimer_.stop();
    run_.closing = true;
    view_.closingNotice(true);
    pump_.pause(1000);

    if (run_.runInProgress || run_.identificationInProgress) {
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

    for (int n = 1; n <= kChannelCount; ++n) {
        run_.currentChannel = n;
        pump_.pause(1000);
        files_->ShutDownCleanUp(n);
    }
    SaveSettings();
    link_.CloseSocketConnection();
    mutex_.release();
    view_.closingNotice(false);
}

int Driver::iVerifyStartPos1() {
    for (int n = 1; n <= kChannelCount; ++n) {
        const auto i = static_cast<std::size_t>(n - 1);
        if (!settings_.channelEnabled[i]) continue;
        if (!files_->exists(ChannelFileName("SR_MATR", n))) {
            RequestEcrIdentification(n);
            continue;
        }
        run_.currentChannel = n;
        if (!files_->exists(ChannelFileName("SR_START", n))) continue;
        files_->VerifyExistenceAndKill(ChannelFileName("FINESCO", n));
        files_->SubKillFileOut();
        run_.notYetIdentified[i] = false;
        return n;
    }
    return 0;
}

void Driver::RequestEcrIdentification(int channel) {
    if (run_.identificationInProgress || run_.runInProgress || run_.closing) return;
    pollTimer_.stop();
    run_.identificationInProgress = true;
    const int previousChannel = run_.currentChannel;
    run_.currentChannel = channel;
    if (identificationOverride) {
        identificationOverride(channel);
    } else {
        link_.IdentifyEcr();
    }
    if (run_.identificationInProgress) {
        // Failed: nothing is reported and the channel is identified again at a later scan. The
        // polling timer runs again so that such a scan comes also in fast mode, where no watcher
        // exists before the first identification.
        // The current channel stays on an identified channel (0 while there is none), which
        // is what the keep-alive looks at.
        run_.identificationInProgress = false;
        run_.currentChannel = previousChannel;
        run_.restoreInterval = true;
        setPollingTimer(1000, true);
    }
}

int Driver::RunTransmission() {
    TransmissionContext c{settings_, run_, *files_, link_, payment_, conversionState_,
                          conversionBridge_, pump_, options_.programDir};
    return app::RunTransmission(c);
}

void Driver::ScanAndRun() {
    pollTimer_.stop();
    int channel = iVerifyStartPos1();
    if (channel != 0) {
        run_.currentChannel = channel;
        run_.commandFilePath = files_->channelPath("SR_DATI", channel);
        run_.outputFilePath = files_->channelPath("SR_OUT", channel);
        if (!files_->exists(ChannelFileName("SR_DATI", channel))) {
            files_->WriteErrFile("E506: Trasmissione non avvenuta: file di input non presente", channel);
            files_->SubKillStartFile();
            channel = 0;
        }
    }
    if (channel != 0 && !run_.identificationInProgress) {
        run_.runInProgress = true;
        view_.trayBusy(true);
        if (view_.windowShown()) messages_.statusLine("TRASMISSIONE KALMAR1 IN CORSO ..");
        const int result = transmissionOverride ? transmissionOverride() : RunTransmission();
        FinishRun(result);
        link_.CloseSocketConnection();
        // A run that ended early leaves its trace file open; it ends with the run.
        link_.trace().close();
        return;
    }

    // Idle: the keep-alive cadence, then the timer again in slow mode.
    if (run_.currentChannel >= 1 && run_.currentChannel <= kChannelCount && settings_.link.keepAlive) {
        if (++run_.keepAliveTick > 60) {
            run_.keepAliveCount = run_.keepAliveCount >= 30000 ? 0 : run_.keepAliveCount + 1;
            view_.keepAliveCount(run_.keepAliveCount);
            link_.RunKeepAlive(run_.keepAliveCount);
            run_.keepAliveTick = 0;
        }
    }
    if (!settings_.fastMode) {
        view_.timerFieldVisible(true);
        setPollingTimer(pollIntervalMs_, true);
    }
}

void Driver::FinishRun(int result) {
    const RunResultTexts texts = ResultTextsFor(result);
    if (view_.windowShown() && run_.runInProgress) {
        messages_.statusLine("KALMAR1 TERMINATO : " + texts.status);
        if (result == 0) messages_.ecrMessage("");
    }
    if (run_.runInProgress) {
        if (result == 0) {
            files_->SubKillErrFile();
            files_->SubKillDatiFile();
        } else {
            files_->WriteErrFile(texts.errMessage, run_.currentChannel);
        }
        files_->SubKillStartFile();
        run_.runInProgress = false;
    }
    // The fixed test receipt belongs to the test request alone: once its run has ended, in
    // success or failure, no later request of that channel is sent as the test receipt.
    if (run_.testReceiptChannel == run_.currentChannel) {
        run_.testReceiptPending = false;
        run_.testReceiptChannel = 0;
    }
    run_.restoreInterval = true;
    setPollingTimer(1000, true);
    run_.testCommandEnabled = true;
    view_.trayBusy(false);
}

void Driver::Ornocx21_EvEcrError(int number) {
    const EcrErrorAction action = EcrErrorActionFor(number);
    if (action.ignored) return;
    if (view_.windowShown()) messages_.ecrMessage("ERRORE ECR N." + std::to_string(number));
    files_->WriteErrFile(action.errMessage, run_.currentChannel);
    if (action.endsRequest) files_->SubKillStartFile();
}

bool Driver::CMBFile_Click() {
    if (!run_.testCommandEnabled) return false;
    run_.testReceiptPending = true;
    const auto& unidentified = run_.notYetIdentified;
    if (unidentified[0] && unidentified[1] && unidentified[2] && unidentified[3]) {
        messages_.ecrMessage("DUMP NON ANCORA ESEGUITO");
        run_.testReceiptPending = false;
        return false;
    }
    int channel = 0;
    for (int n = kChannelCount; n >= 1 && channel == 0; --n) {
        if (settings_.channelEnabled[static_cast<std::size_t>(n - 1)] &&
            files_->exists(ChannelFileName("SR_MATR", n))) {
            channel = n;
        }
    }
    if (channel == 0) {
        run_.testReceiptPending = false;
        return false;
    }
    WriteLines(files_->channelPath("SR_DATI", channel),
               {"=R1/$10", "=R2/$20/*2", "=s", "=R1/$10", "=s", "=R2/$20/*2", "=T1"});
    WriteLines(files_->channelPath("SR_START", channel), {"00000000"});
    run_.testReceiptChannel = channel;
    if (!pollTimer_.isActive()) pollTimer_.start();
    run_.testCommandEnabled = false;
    return true;
}

void Driver::Ornocx21_EvDumpConfDone(const std::string& answer, int result) {
    const int n = run_.currentChannel;
    const bool channelValid = n >= 1 && n <= kChannelCount;
    if (result == 0 && channelValid) {
        for (int k = 1; k <= kChannelCount; ++k) {
            if (k == n) continue;
            settings_.channelEnabled[static_cast<std::size_t>(k - 1)] = false;
            run_.channelLocked[static_cast<std::size_t>(k - 1)] = true;
            view_.channelIndicator(k, false);
        }
        view_.settingsChanged();
        WriteMatrFile(answer);
        files_->SubKillErrFile();
        dump::MarkDumpDone(dumpStatus_, n);
        if (view_.windowShown()) {
            messages_.ecrMessage(answer);
            view_.dumpStatus(n, dump::DumpStatusText(dumpStatus_, n));
        }
    }
    run_.identificationInProgress = false;
    if (channelValid) run_.notYetIdentified[static_cast<std::size_t>(n - 1)] = false;
    StartWatching();
    run_.restoreInterval = true;
    setPollingTimer(1000, true);
}

bool Driver::WriteMatrFile(const std::string& answer) {
    const int n = run_.currentChannel;
    if (n < 1 || n > kChannelCount) return false;
    run_.shownSerial = "Matricola";
    const auto serial = SerialFromModelAnswer(answer);
    if (!serial) return false;
    const bool ok = WriteLines(files_->channelPath("SR_MATR", n),
                               MatrLines(*serial, link_.ecrInfo().EcrReturnsEnabled,
                                         link_.ecrInfo().firmware, version::kMajor,
                                         version::kMinor, version::kRevision));
    run_.shownSerial = *serial;
    view_.serialShown(*serial);
    return ok;
}

void Driver::connectionIndicator(bool connected) { view_.connectionIndicator(connected); }

void Driver::returnsEnabledFound() {
    settings_.invertDiscountsOnReturn = false;
    view_.inversionOptionShown(false);
    view_.settingsChanged();
}

void Driver::buttonCaption(ecrlink::LinkButton button, const std::string& caption) {
    view_.networkButtonCaption(button == ecrlink::LinkButton::ResetConnection, caption);
}

void Driver::setPollingTimer(int intervalMs, bool enabled) {
    pollTimer_.setInterval(static_cast<int>(clock_.scaled(intervalMs)));
    if (enabled) {
        pollTimer_.start();
    } else {
        pollTimer_.stop();
    }
}

void Driver::Timer21_Timer() {
    if (run_.identificationInProgress) return;
    pollTimer_.stop();
    if (run_.restoreInterval) {
        run_.restoreInterval = false;
        setPollingTimer(pollIntervalMs_, true);
        return;
    }
    if (!settings_.fastMode && view_.windowShown()) {
        timerIndicatorUpper_ = !timerIndicatorUpper_;
        view_.timerIndicator(timerIndicatorUpper_ ? "Timer ON" : "Timer on");
    }
    run_.triggerCounter = run_.triggerCounter > 30000 ? 0 : run_.triggerCounter + 1;
    ScanAndRun();
}

void Driver::StartWatching() {
    pollTimer_.stop();
    if (!platform::PathExists(dataFolder_)) return;
    StopWatching();
    watcher_ = std::make_unique<platform::cWatchForChanges>();
    connect(watcher_.get(), &platform::cWatchForChanges::ChangeDetected, this,
            [this](int kinds) { m_oWatchDir_ChangeDetected(kinds); });
    view_.timerGroupCaption("Stato del collegamento");
    view_.timerFieldVisible(false);
    view_.timerIndicator("PRONTO");
    pollTimer_.stop();
    // The result is not used: without a watch, fast mode scans only after runs and
    // identifications.
    watcher_->StartWatch(dataFolder_, static_cast<int>(clock_.scaled(5)), false, false);
}

void Driver::StopWatching() {
    if (!watcher_) return;
    // A new identification may replace the watcher from inside its own notification: the old
    // one is stopped at once and deleted once control is back in the event loop.
    platform::cWatchForChanges* old = watcher_.release();
    old->StopWatch();
    old->deleteLater();
    pump_.processPending();
}

void Driver::m_oWatchDir_ChangeDetected(int /*eChangeType*/) {
    // Any change starts a scan in fast mode; the kinds are not looked at.
    if (!watcher_) return;
    watcher_->SuspendWatch(true);
    if (settings_.fastMode) ScanAndRun();
    if (watcher_) watcher_->SuspendWatch(false);
}

void Driver::OptionFAST_Click() {
    settings_.fastMode = true;
    pollTimer_.stop();
    view_.timerFieldVisible(false);
    view_.timerIndicator("PRONTO");
}

void Driver::OptionSLOW_Click() {
    settings_.fastMode = false;
    ScanAndRun();
}

void Driver::cmdChgTimer_Click(const std::string& fieldText) {
    if (run_.runInProgress) {
        messages_.messageBox("Connessione in corso, valore non accettato");
        return;
    }
    const double v = LeadingNumber(fieldText);
    if (v == 0) messages_.messageBox("Valore non ammesso");
    const bool wasEnabled = pollTimer_.isActive();
    pollTimer_.stop();
    if (v > 0) {
        std::string text = fieldText;
        if (v < 100) {
            if (v > 60) text = "60";
            pollIntervalMs_ = static_cast<int>(LeadingNumber(text) * 1000);
        } else {
            pollIntervalMs_ = v > 60000 ? 60000 : static_cast<int>(v);
        }
        settings_.timerText = text;
        if (text != fieldText) view_.timerValueShown(text);
        settings_.pollingIntervalMs = pollIntervalMs_;
        WriteWholeFile(settingsPath("KMTIMER1.TXT"), text + "\r\n");
    } else {
        pollIntervalMs_ = 1000;
    }
    setPollingTimer(pollIntervalMs_, wasEnabled);
}

}  // namespace kalmar1::app
