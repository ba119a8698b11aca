// The settings window on a real driver over temporary folders, on the offscreen platform:
// captions, what each control changes, the timer field rules, channels bound by an
// identification, the close button, the tray texts during a run and the menus.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <memory>

#include <Version.h>

#include "app/Driver.h"
#include "app/Monitor.h"
#include "app/RequestFiles.h"
#include "app/gui/Indicator.h"
#include "app/gui/MainWindow.h"
#include "app/gui/SmallWindows.h"
#include "app/gui/TrayIcon.h"
#include "platform/Clock.h"
#include "platform/DataMutex.h"
#include "platform/EventPump.h"
#include "platform/MessageSink.h"
#include "platform/ServiceNotifier.h"
#include "tests/support/NullDataMutex.h"
#include "tests/support/RecordingMessageSink.h"
#include "tests/support/ScriptedRegisterWork.h"

namespace kalmar1::gui {
namespace {

namespace fs = std::filesystem;

// Builds a QApplication only when no application object exists yet, and never deletes it, so it
// serves every test in the process. argc and argv are static because Qt needs them to stay valid
// for as long as the application object lives.
void EnsureWidgetApp() {
    if (QCoreApplication::instance() != nullptr) return;
    static int argc = 1;
    static char name[] = "kalmar1-gui-test";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

// A group box keeps its caption in title(); every other widget is read through its "text"
// property, which gives an empty string for widgets that have none.
QString Caption(const QWidget* w) {
    if (const auto* group = qobject_cast<const QGroupBox*>(w)) return group->title();
    return w->property("text").toString();
}

// Collects the combo box item texts in index order, so the comparisons also check the order of the
// entries.
QStringList Entries(const QComboBox* box) {
    QStringList out;
    for (int i = 0; i < box->count(); ++i) out << box->itemText(i);
    return out;
}

// A model answer whose serial number is "99MEX001234".
constexpr const char* kModelAnswer = "1m 99MEX001234";

// Each test builds its own window and driver through start(). Members are built in declaration
// order and destroyed in reverse, so work, driver and window go before the pump, clock and mutex
// they refer to.
class Window : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureWidgetApp();
        clock.setTimeScale(0.01);
        ASSERT_TRUE(dir.isValid());
        program = dir.path().toStdString() + "/program";
        data = dir.path().toStdString() + "/data";
        fs::create_directories(program);
        fs::create_directories(data);
    }

    // The order matters here. The window is built before the driver, which takes it by reference.
    // attach then wires the window to the driver and to a shut-down counter, and the message-box
    // and opener hooks record calls instead of acting on them. The scripted work is built only
    // after start succeeds, and the settings are shown last.
    void start(bool trayAvailable = false) {
        window = std::make_unique<MainWindow>(trayAvailable);
        app::DriverOptions o;
        o.programDir = program;
        o.dataDirOverride = data;
        // The window is passed twice, once as the driver's message sink and once as its station
        // view.
        driver = std::make_unique<app::Driver>(o, clock, pump, mutex, *window, *window);
        // The shut-down callback only counts requests, so the tests can check how many times the
        // program would have ended.
        window->attach(*driver, clock, [this] { ++shutDowns; });
        window->setMessageBoxHandler([this](const std::string& t) { boxes.messageBox(t); });
        window->setDocumentOpener([this](const std::string& path) {
            opened.push_back(path);
            return true;
        });
        ASSERT_TRUE(driver->start());
        // The scripted work answers the driver's register calls through its onIdentify and onRun
        // hooks, which tests set as needed.
        work = std::make_unique<kalmar1::testing::ScriptedRegisterWork>(*driver);
        window->showSettings();
    }

    // The scan identifies the first enabled channel without a register.
    void identifyOnScan() {
        // The channel number is ignored. Before answering with the model answer, the hook marks
        // returns as enabled and sets a firmware string on the link's register info.
        work->onIdentify = [this](int) {
            driver->link().ecrInfo().EcrReturnsEnabled = true;
            driver->link().ecrInfo().firmware = "v.7.0";
            return ecrlink::Identified{kModelAnswer};
        };
    }

    // A missing child is reported as a test failure, but null is still returned; callers that
    // dereference the result straight away depend on the name existing.
    template <class W>
    W* child(const char* name) {
        W* w = window->findChild<W*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }

    // Reads a file in the program folder, used to see what the driver has written there.
    std::string programFile(const char* name) const {
        return app::ReadWholeFile(program + "/" + name);
    }

    QTemporaryDir dir;
    std::string program, data;
    platform::Clock clock;
    // The pump takes the clock, so the clock must be declared above it.
    platform::EventPump pump{clock};
    platform::NullDataMutex mutex;
    platform::RecordingMessageSink boxes;
    std::vector<std::string> opened;
    int shutDowns = 0;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<app::Driver> driver;
    std::unique_ptr<kalmar1::testing::ScriptedRegisterWork> work;
};

TEST_F(Window, EveryControlCarriesItsCaption) {
    start();
    const struct {
        const char* name;
        const char* caption;
    } rows[] = {
        {"chkCOM1", "Abilita / disabilita COM1"},
        {"chkCOM2", "Abilita / disabilita COM2"},
        {"chkCOM3", "Abilita / disabilita COM3"},
        {"chkCOM4", "Abilita / disabilita COM4"},
        {"lblControlloScontrino", "Controllo scontrino:"},
        {"chbTrace", "Abilita Trace di Comunicazione"},
        {"chbCompZOR", "Compatibilità con versioni ZOR"},
        {"chbForzaChiaveREG", "Forza stato chiave REG su scontrino"},
        {"chbInversioneScontiSuReso", "Abilita Inversione Sconti su Reso"},
        {"chbPrintCode", "Stampa Codice Articolo"},
        {"chbNoLetturaTotali", "Disabil. lett. Totali a fine scontrino"},
        {"chkNoChiusuraX", "No Chiusura tasto X  alto a destra"},
        {"chbConvXonXoff", "Abilita Conversione Xon-Xoff"},
        {"chbNewCRC", "DieBold"},
        {"chbLogPagamentoPOS", "Log Pagamento POS"},
        {"chbNoRicevutaPag", "Disab. Stampa Ricevuta Pag."},
        {"frFatture", "Gestione Fatture su Scontrino"},
        {"OptNonFiscal", "Input Non Fiscale"},
        {"OptFiscal", "Input Fiscale"},
        {"frRete", "Gestione Rete Ethernet"},
        {"lblRemoteIP", "Ind. IP Stampante Fiscale"},
        {"lblRemotePort", "Porta"},
        {"lblToutConn", "T.Out Conn. in Sec."},
        {"cmdResetConn", "Reset Connessione"},
        {"cmdValidateIP", "Valida IP"},
        {"OptionFAST", "Notifica (Fast)"},
        {"OptionSLOW", "Timer    (Slow)"},
        {"cmdChgTimer", "Set timer"},
        {"chbKeepAlive", "Keep Alive   -->"},
        {"chbProtONDA", "Compatib. Protocollo  RCH ONDA"},
        {"CMBFile", "Esegui Test"},
        {"txtMatricola", "Matricola"},
        {"lblDataPath", "Path Dati x Windows 7/8/10"},
        {"lblTimer", "PRONTO"},
    };
    // Rows whose widget is missing are already reported by child, so they are skipped here instead
    // of dereferencing null.
    for (const auto& r : rows) {
        const QWidget* w = child<QWidget>(r.name);
        if (w) {
            EXPECT_EQ(Caption(w), QString::fromUtf8(r.caption)) << r.name;
        }
    }

    const struct {
        const char* name;
        const char* tip;
    } tips[] = {
        {"cmdResetConn", "Chiude e Riavvia la connessione di Rete"},
        {"cmdValidateIP", "Validazione Indirizzo IP"},
        {"CMBFile",
         "Esegue scontrino di prova per test collegamento\n"
         "ATTENZIONE: stampa uno scontrino fiscale reale"},
        {"cboToutConn", "Timeout in sec. di attesa Connessione"},
    };
    for (const auto& t : tips) {
        const QWidget* w = child<QWidget>(t.name);
        if (w) {
            EXPECT_EQ(w->toolTip(), QString::fromUtf8(t.tip)) << t.name;
        }
    }

    // The list order matters: position 4 is "50 sec.", which the options test relies on.
    EXPECT_EQ(
        Entries(child<QComboBox>("cboToutConn")),
        QStringList({"10 sec.", "20 sec.", "30 sec.", "40 sec.", "50 sec.", "60 sec.", "90 sec."}));
    EXPECT_EQ(Entries(child<QComboBox>("cboControlloScontrino")),
              QStringList({"Invia anche se aperto", "Chiudi scontrino se aperto e invia",
                           "Termina invio se aperto"}));

    EXPECT_EQ(child<QMenu>("m_file")->title(), "File");
    EXPECT_EQ(child<QAction>("m_esci")->text(), "Termina");
    EXPECT_EQ(child<QAction>("m_manual")->text(), "Manuale");
    EXPECT_EQ(child<QAction>("m_info")->text(), "Informazioni");
    // The tray menu is checked separately from the window menu, and its default action must be
    // Termina.
    EXPECT_EQ(window->tray().menu()->title(), "File");
    ASSERT_NE(window->tray().menu()->defaultAction(), nullptr);
    EXPECT_EQ(window->tray().menu()->defaultAction()->text(), "Termina");

    // With no run yet, the data path field shows the override folder and the tray tooltip shows
    // the idle text.
    EXPECT_EQ(child<QLineEdit>("txtDataPath")->text().toStdString(), data);
    EXPECT_EQ(window->tray().toolTip(), "Kalmar1 in attesa esecuzione...");
}

TEST_F(Window, AboutSplashAndClosingNoticeTexts) {
    // Needs no driver, only the application object; the version texts are built from the Version.h
    // constants.
    EnsureWidgetApp();
    const QString v = QString::number(version::kMajor) + "." + QString::number(version::kMinor);
    const QString rev = QString::number(version::kRevision);

    AboutDialog about;
    const auto text = [&about](const char* name) {
        const auto* label = about.findChild<QLabel*>(QString::fromLatin1(name));
        return label ? label->text() : QString();
    };
    EXPECT_EQ(text("lblTitle"), "Kalmar1");
    // The about box shows major.minor.0.revision, while the splash below shows
    // major.minor.revision without the zero.
    EXPECT_EQ(text("lblVersion"), "Versione " + v + ".0." + rev);
    EXPECT_EQ(text("lblDescription"), "Kalmar1 per sistemi Windows 32 bit");
    auto* ok = about.findChild<QPushButton*>("cmdOK");
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->text(), "OK");
    // The dialog is shown first so that clicking OK has something to hide.
    about.show();
    ok->click();
    EXPECT_FALSE(about.isVisible());

    SplashWindow splash;
    const auto* version = splash.findChild<QLabel*>("lblVersion");
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->text(), "Version " + v + "." + rev);

    ClosingNotice notice;
    const auto* closing = notice.findChild<QLabel*>("lblClosing");
    ASSERT_NE(closing, nullptr);
    EXPECT_EQ(closing->text(), " Chiusura programma Kalmar1 in corso ...");
}

TEST_F(Window, OptionsChangeTheSettingsWhichShutDownWrites) {
    start();
    app::Settings& s = driver->settings();
    const struct {
        const char* name;
        // The lambdas capture nothing, so they convert to this plain function pointer; each one
        // returns a reference to one bool field of the settings.
        bool& (*member)(app::Settings&);
    } rows[] = {
        {"chbTrace", [](app::Settings& o) -> bool& { return o.link.trace; }},
        {"chbCompZOR", [](app::Settings& o) -> bool& { return o.compZor; }},
        {"chbForzaChiaveREG", [](app::Settings& o) -> bool& { return o.forceRegKey; }},
        {"chbInversioneScontiSuReso",
         [](app::Settings& o) -> bool& { return o.invertDiscountsOnReturn; }},
        {"chbPrintCode", [](app::Settings& o) -> bool& { return o.printArticleCode; }},
        {"chbNoLetturaTotali", [](app::Settings& o) -> bool& { return o.disableTotalsRead; }},
        {"chkNoChiusuraX", [](app::Settings& o) -> bool& { return o.noCloseButton; }},
        {"chbConvXonXoff", [](app::Settings& o) -> bool& { return o.xonXoff; }},
        {"chbNewCRC", [](app::Settings& o) -> bool& { return o.link.dieBold; }},
        {"chbLogPagamentoPOS", [](app::Settings& o) -> bool& { return o.payment.logPayments; }},
        {"chbNoRicevutaPag", [](app::Settings& o) -> bool& { return o.payment.noPaymentReceipt; }},
        {"chbKeepAlive", [](app::Settings& o) -> bool& { return o.link.keepAlive; }},
        {"chbProtONDA", [](app::Settings& o) -> bool& { return o.link.onda; }},
    };
    // Each box must start in the same state as its setting, and one click must flip the setting.
    for (const auto& r : rows) {
        auto* box = child<QCheckBox>(r.name);
        if (!box) continue;
        const bool before = r.member(s);
        EXPECT_EQ(box->isChecked(), before) << r.name;
        box->click();
        EXPECT_EQ(r.member(s), !before) << r.name;
    }

    // Channels are indexed from zero, so COM2 is index 1.
    child<QCheckBox>("chkCOM2")->click();
    EXPECT_FALSE(s.channelEnabled[1]);
    child<QRadioButton>("OptFiscal")->click();
    EXPECT_FALSE(s.inputNonFiscal);
    child<QComboBox>("cboControlloScontrino")->setCurrentIndex(0);
    EXPECT_EQ(s.openReceiptPolicy, 0);
    // Index 4 is the "50 sec." entry. The settings file stores the position, 4, and not the
    // seconds.
    child<QComboBox>("cboToutConn")->setCurrentIndex(4);
    EXPECT_EQ(s.connectionTimeoutSeconds(), 50);
    child<QLineEdit>("txtRemoteIP")->setText("192.168.1.30");
    EXPECT_EQ(s.link.remoteIp, "192.168.1.30");
    child<QLineEdit>("txtRemotePort")->setText("9100");
    EXPECT_EQ(s.link.remotePort, 9100);

    // Nothing is written before shut-down; the notice shows while it runs.
    EXPECT_EQ(programFile("KMCHKCOM.TXT"), "");
    // The single-shot timer can fire only while stop() runs the event loop, so a true flag shows
    // that the notice window, named Form1, was visible during shut-down.
    bool noticeShown = false;
    // The notice is up while shut-down waits.
    QTimer::singleShot(1, [&noticeShown] {
        for (const QWidget* w : QApplication::topLevelWidgets()) {
            if (w->objectName() == "Form1" && w->isVisible()) noticeShown = true;
        }
    });
    driver->stop();
    EXPECT_TRUE(noticeShown);
    // The channel flags after the run, with COM2's cleared by the chkCOM2 click above.
    EXPECT_EQ(programFile("KMCHKCOM.TXT"), "1011\r\n");
    // The settings file is split into fields; only the positions checked below are pinned down,
    // and at least eight must exist.
    const std::vector<std::string> lines = app::ReadSettingFields(programFile("KMCHKSCO.TXT"));
    ASSERT_GE(lines.size(), 8u);
    EXPECT_EQ(lines[0], "0");             // policy
    EXPECT_EQ(lines[2], "1");             // trace
    EXPECT_EQ(lines[4], "192.168.1.30");  // address
    EXPECT_EQ(lines[5], "4");             // time-out position
    EXPECT_EQ(lines[6], "9100");          // port
    EXPECT_EQ(lines[7], "0");             // fiscal input
}

// Fast mode is the default and hides the timer field and its button. Slow shows them and starts
// the polling timer; going back to fast stops the timer and resets the label to PRONTO.
TEST_F(Window, FastAndSlowSelection) {
    start();
    auto* field = child<QLineEdit>("txtTimer");
    auto* set = child<QPushButton>("cmdChgTimer");
    ASSERT_TRUE(driver->settings().fastMode);
    EXPECT_FALSE(field->isVisibleTo(window.get()));
    EXPECT_FALSE(set->isVisibleTo(window.get()));

    child<QRadioButton>("OptionSLOW")->click();
    EXPECT_FALSE(driver->settings().fastMode);
    EXPECT_TRUE(field->isVisibleTo(window.get()));
    EXPECT_TRUE(set->isVisibleTo(window.get()));
    EXPECT_TRUE(driver->pollingTimerActive());

    child<QRadioButton>("OptionFAST")->click();
    EXPECT_TRUE(driver->settings().fastMode);
    EXPECT_FALSE(field->isVisibleTo(window.get()));
    EXPECT_EQ(child<QLabel>("lblTimer")->text(), "PRONTO");
    EXPECT_FALSE(driver->pollingTimerActive());
}

// The rows run in order on one driver, so the interval and file carry over. Trace of 0.0001: the
// field is raised to 0.1, the interval becomes 100 ms and the file holds 0.1. The refused 0 leaves
// the file at the previous row's 90000 and shows a box, and the interval reads 1000.
TEST_F(Window, TimerFieldRules) {
    start();
    child<QRadioButton>("OptionSLOW")->click();
    auto* field = child<QLineEdit>("txtTimer");
    auto* set = child<QPushButton>("cmdChgTimer");
    const struct {
        const char* entered;
        const char* shown;
        int intervalMs;
        const char* file;  // KMTIMER1.TXT afterwards
        const char* box;   // message box, or empty
    } rows[] = {
        {"5", "5", 5000, "5\r\n", ""},
        {"75", "60", 60000, "60\r\n", ""},
        {"250", "250", 250, "250\r\n", ""},
        {"0.0001", "0.1", 100, "0.1\r\n", ""},
        {"90000", "90000", 60000, "90000\r\n", ""},
        {"0", "0", 1000, "90000\r\n", "Valore non ammesso"},
    };
    for (const auto& r : rows) {
        // Cleared for each row so that only that row's message box is compared.
        boxes.boxes.clear();
        field->setText(r.entered);
        set->click();
        EXPECT_EQ(field->text(), r.shown) << r.entered;
        EXPECT_EQ(driver->pollingTimerIntervalMs(), r.intervalMs) << r.entered;
        EXPECT_EQ(programFile("KMTIMER1.TXT"), r.file) << r.entered;
        if (*r.box != '\0') {
            EXPECT_EQ(boxes.boxes, std::vector<std::string>{r.box}) << r.entered;
        } else {
            EXPECT_TRUE(boxes.boxes.empty()) << r.entered;
        }
    }
}

TEST_F(Window, DuringARunTheTimerFieldIsRefusedAndTheTrayShowsTheRun) {
    start();
    identifyOnScan();
    // No request files exist yet, so this first scan only identifies the register on COM1.
    driver->ScanAndRun();
    app::WriteWholeFile(data + "/SR_DATI.001", "=T1\r\n");
    app::WriteWholeFile(data + "/SR_START.001", "x");
    window->show();

    QString tipDuring, statusDuring;
    bool busyIcon = false;
    // Runs while the driver is inside the run. It records the tray tooltip, busy icon and status
    // text, and tries to set the timer, which must be refused.
    work->onRun = [&] {
        tipDuring = window->tray().toolTip();
        busyIcon = window->tray().busy();
        statusDuring = child<QLabel>("lblStatus")->text();
        child<QLineEdit>("txtTimer")->setText("5");
        child<QPushButton>("cmdChgTimer")->click();
        return app::RunResult::Completed;
    };
    driver->ScanAndRun();
    EXPECT_EQ(tipDuring, "Kalmar1 in esecuzione...");
    EXPECT_TRUE(busyIcon);
    EXPECT_EQ(statusDuring, "TRASMISSIONE KALMAR1 IN CORSO ..");
    EXPECT_EQ(boxes.boxes, std::vector<std::string>{"Connessione in corso, valore non accettato"});
    // The refused entry left the interval unchanged.
    EXPECT_EQ(driver->pollingTimerIntervalMs(), 1000);

    EXPECT_EQ(window->tray().toolTip(), "Kalmar1 in attesa esecuzione...");
    EXPECT_FALSE(window->tray().busy());
    EXPECT_TRUE(child<QLabel>("lblStatus")->text().startsWith("KALMAR1 TERMINATO : "));
    // Without a notification area the title bar carries the same text.
    EXPECT_EQ(window->windowTitle(), "Kalmar1 in attesa esecuzione...");
}

// Closing cuts a run short, so during a run the window asks first; declined, the run goes on
// and "Termina" does not stay armed. Idle, it closes without a question.
TEST_F(Window, ClosingDuringARunAsksFirst) {
    start();
    identifyOnScan();
    driver->ScanAndRun();
    // With this option the close button only hides the window, so of the calls below only
    // requestExit asks the question.
    driver->settings().noCloseButton = true;
    std::vector<std::string> asked;
    bool answer = false;
    // Records every question and answers with the current value of answer, which the run hook
    // switches between calls.
    window->setQuestionHandler([&](const std::string& q) {
        asked.push_back(q);
        return answer;
    });
    window->show();
    app::WriteWholeFile(data + "/SR_DATI.001", "=T1\r\n");
    app::WriteWholeFile(data + "/SR_START.001", "x");
    work->onRun = [&] {
        answer = false;
        window->requestExit();  // "Termina", declined
        EXPECT_EQ(shutDowns, 0);
        EXPECT_TRUE(window->isVisible());
        window->close();  // the close button only hides, as before the question
        EXPECT_EQ(asked.size(), 1u);
        EXPECT_EQ(shutDowns, 0);
        answer = true;
        window->requestExit();
        EXPECT_EQ(shutDowns, 1);
        return app::RunResult::Completed;
    };
    driver->ScanAndRun();
    // Both questions come from the two requestExit calls during the run; the close in between
    // asked nothing.
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_NE(asked[0].find("Trasmissione in corso"), std::string::npos) << asked[0];

    // Once the run is over, requestExit shuts down straight away without asking.
    window->show();
    window->requestExit();
    EXPECT_EQ(asked.size(), 2u);
    EXPECT_EQ(shutDowns, 2);
}

// What an operator must act on, as the monitor hears of it, stands out in the window until it
// is settled.
TEST_F(Window, AttentionStandsOutUntilSettled) {
    start();
    const auto notifier = platform::ServiceNotifier::Create();
    // The window serves as two of the monitor's parameters; hook then routes the attention calls
    // below to the monitor and the window.
    app::Monitor monitor(*window, *window, *notifier, clock, "");
    app::CycleObservers hooks;
    monitor.hook(hooks);
    window->show();
    auto* label = child<QLabel>("lblAttention");
    EXPECT_FALSE(label->isVisible());
    // Attention messages are keyed, and an empty text clears that key. The label shows the
    // later-raised "COM 2 waits" line first.
    hooks.attention("open-receipt", "a receipt is open");
    hooks.attention("channel-2-off", "COM 2 waits");
    EXPECT_TRUE(label->isVisible());
    EXPECT_EQ(label->text(), "COM 2 waits\na receipt is open");
    hooks.attention("open-receipt", "");
    EXPECT_EQ(label->text(), "COM 2 waits");
    hooks.attention("channel-2-off", "");
    EXPECT_FALSE(label->isVisible());
    // Once both keys are cleared, the monitor's health report holds no attention entries either.
    EXPECT_TRUE(monitor.health().attention.empty());
}

TEST_F(Window, IdentificationBindsTheChannelOptions) {
    start();
    window->show();
    auto* com2 = child<QCheckBox>("chkCOM2");
    // Before any identification the COM checkboxes change the settings freely.
    com2->click();  // still changeable before the identification
    EXPECT_FALSE(driver->settings().channelEnabled[1]);
    com2->click();
    EXPECT_TRUE(driver->settings().channelEnabled[1]);

    identifyOnScan();
    // The scan identifies COM1, the first enabled channel without a register. Afterwards COM2 to
    // COM4 are unchecked and disabled, and their indicators are off.
    driver->ScanAndRun();

    EXPECT_TRUE(child<QCheckBox>("chkCOM1")->isChecked());
    EXPECT_TRUE(child<QCheckBox>("chkCOM1")->isEnabled());
    EXPECT_TRUE(child<Indicator>("shCOM1")->isOn());
    for (const char* n : {"2", "3", "4"}) {
        // Builds the object names chkCOM2 to chkCOM4, and shCOM2 to shCOM4 below.
        const QByteArray name = QByteArray("chkCOM") + n;
        auto* box = child<QCheckBox>(name.constData());
        EXPECT_FALSE(box->isChecked()) << n;
        EXPECT_FALSE(box->isEnabled()) << n;
        EXPECT_FALSE(child<Indicator>((QByteArray("shCOM") + n).constData())->isOn()) << n;
    }
    EXPECT_EQ(child<QLabel>("lblDumpCOM1")->text(), "DUMP ESEGUITO");
    EXPECT_EQ(child<QLabel>("lblDumpCOM2")->text(), "DUMP NON ESEGUITO");
    EXPECT_EQ(child<QLineEdit>("txtMatricola")->text(), "99MEX001234");
    EXPECT_EQ(child<QLabel>("lblEcrMsg")->text(), kModelAnswer);
}

TEST_F(Window, DoubleClickOnTheTrayShowsFreshDumpTexts) {
    // With a tray, start() leaves the window hidden, and a scan while hidden does not update the
    // dump labels.
    start(true);
    ASSERT_FALSE(window->isVisible());
    identifyOnScan();
    driver->ScanAndRun();  // hidden: the driver leaves the dump texts alone
    EXPECT_EQ(child<QLabel>("lblDumpCOM1")->text(), "DUMP NON ESEGUITO");

    // The tray's show request both shows the window and refreshes the dump texts from the
    // identification made while it was hidden.
    emit window->tray().showRequested();
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->isMinimized());
    EXPECT_TRUE(window->windowShown());
    EXPECT_EQ(child<QLabel>("lblDumpCOM1")->text(), "DUMP ESEGUITO");

    window->showMinimized();
    // With a tray, minimising ends with the window hidden. That happens through the event loop, so
    // the test waits for it for up to two seconds.
    EXPECT_TRUE(QTest::qWaitFor([this] { return !window->isVisible(); }, 2000));
    EXPECT_FALSE(window->windowShown());
}

// Rows: close with the option off ends the program; with the option on, close hides the window to
// the tray while Termina still ends the program; with the option on and no tray, close minimises
// and the window stays visible.
TEST_F(Window, CloseButtonWithAndWithoutItsOption) {
    const struct {
        const char* name;
        bool tray;
        bool noCloseButton;
        bool viaTermina;
        bool shutsDown;
        bool hidden;
    } rows[] = {
        {"close button ends the program", true, false, false, true, true},
        {"option on: close button hides to the tray", true, true, false, false, true},
        {"option on: Termina still ends the program", true, true, true, true, true},
        {"option on, no tray: close button minimises", false, true, false, false, false},
    };
    for (const auto& r : rows) {
        // Each row builds a fresh window and driver through start(), so the counter is reset
        // first.
        shutDowns = 0;
        start(r.tray);
        if (r.noCloseButton) child<QCheckBox>("chkNoChiusuraX")->click();
        ASSERT_EQ(driver->settings().noCloseButton, r.noCloseButton) << r.name;
        window->show();
        if (r.viaTermina) {
            window->tray().exitAction()->trigger();
        } else {
            window->close();
        }
        EXPECT_EQ(shutDowns, r.shutsDown ? 1 : 0) << r.name;
        EXPECT_EQ(!window->isVisible(), r.hidden) << r.name;
        if (!r.tray && !r.shutsDown) {
            EXPECT_TRUE(window->isMinimized()) << r.name;
        }
        // The driver goes before the window because it holds references to the window as its sink
        // and view.
        driver.reset();
        window.reset();
    }
}

TEST_F(Window, TerminaFromTheMenuOfAHiddenWindow) {
    start(true);
    child<QCheckBox>("chkNoChiusuraX")->click();
    ASSERT_FALSE(window->isVisible());
    // Even with the window hidden and the close-button option on, the menu's Termina action shuts
    // down.
    child<QAction>("m_esci")->trigger();
    EXPECT_EQ(shutDowns, 1);
}

TEST_F(Window, Manual) {
    start();
    QAction* manual = child<QAction>("m_manual");
    // The manual is expected as mankalmar1.pdf in the program folder.
    const std::string path = (fs::path(program) / "mankalmar1.pdf").string();

    // While the file is missing, a box names the full path and the opener is never called.
    manual->trigger();
    EXPECT_EQ(boxes.boxes, std::vector<std::string>{"File: " + path + " non trovato"});
    EXPECT_TRUE(opened.empty());

    app::WriteWholeFile(path, "%PDF-1.4\n");
    boxes.boxes.clear();
    // Once the file exists, the opener gets exactly that path and no box is shown.
    manual->trigger();
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(opened, std::vector<std::string>{path});
}

TEST_F(Window, ValidateIpShowsItsVerdictThenItsCaption) {
    start();
    auto* button = child<QPushButton>("cmdValidateIP");
    // The verdict shows while the action waits, then the caption comes back.
    auto clickAndWatch = [button] {
        QString during;
        // The timer's lambda writes to during by reference, so this relies on click() running the
        // event loop long enough for the 1 ms timer to fire before the lambda returns.
        QTimer::singleShot(1, [&] { during = button->text(); });
        button->click();
        return during;
    };
    // The address field starts empty, which counts as invalid; 300 is out of range for an octet.
    EXPECT_EQ(clickAndWatch(), "IP non Valido");
    EXPECT_EQ(button->text(), "Valida IP");
    child<QLineEdit>("txtRemoteIP")->setText("192.168.1.300");
    EXPECT_EQ(clickAndWatch(), "IP non Valido");
    child<QLineEdit>("txtRemoteIP")->setText("192.168.1.30");
    EXPECT_EQ(clickAndWatch(), "IP OK");
    EXPECT_EQ(button->text(), "Valida IP");
}

TEST_F(Window, NetworkButtonsRunTheLinkActions) {
    start();
    auto* reset = child<QPushButton>("cmdResetConn");
    bool enabledDuring = true;
    QTimer::singleShot(1, [&] { enabledDuring = reset->isEnabled(); });
    // With no address the reset opens nothing. The button must be disabled while it runs and come
    // back enabled with its caption.
    reset->click();               // no address: opens nothing, waits, closes
    EXPECT_FALSE(enabledDuring);  // not pressed again while the reset runs
    EXPECT_EQ(reset->text(), "Reset Connessione");
    EXPECT_TRUE(reset->isEnabled());

    window->show();
    // Hiding the inversion option must hide its checkbox even though the window is shown.
    window->inversionOptionShown(false);
    EXPECT_FALSE(child<QCheckBox>("chbInversioneScontiSuReso")->isVisible());
}

TEST_F(Window, TestReceiptButton) {
    start();
    window->show();
    auto* test = child<QPushButton>("CMBFile");
    // With no register identified, the button only reports that no dump has been done and stays
    // enabled.
    test->click();  // nothing identified yet
    EXPECT_EQ(child<QLabel>("lblEcrMsg")->text(), "DUMP NON ANCORA ESEGUITO");
    EXPECT_TRUE(test->isEnabled());

    identifyOnScan();
    driver->ScanAndRun();
    // After identification a click writes the start request file and disables the button until a
    // run completes.
    test->click();
    EXPECT_TRUE(fs::exists(data + "/SR_START.001"));
    EXPECT_FALSE(test->isEnabled());

    // The run completes at once, and the scan that handles it must re-enable the button.
    work->onRun = [] { return app::RunResult::Completed; };
    driver->ScanAndRun();
    EXPECT_TRUE(test->isEnabled());
}

}  // namespace
}  // namespace kalmar1::gui
