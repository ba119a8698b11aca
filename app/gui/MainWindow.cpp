#include "app/gui/MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

#include "app/Driver.h"
#include "app/Settings.h"
#include "app/gui/AnsiText.h"
#include "app/gui/Indicator.h"
#include "app/gui/Manual.h"
#include "app/gui/SmallWindows.h"
#include "app/gui/TrayIcon.h"
#include "platform/Clock.h"

namespace kalmar1::gui {

namespace {

constexpr const char* kResetCaption = "Reset Connessione";
constexpr const char* kValidateCaption = "Valida IP";
constexpr const char* kDumpDone = "DUMP ESEGUITO";
constexpr const char* kDumpPending = "DUMP NON ESEGUITO";

QString Text(const char* utf8) {
    return QString::fromUtf8(utf8);
}

template <class W>
W* Named(W* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

QCheckBox* Option(const char* caption, const char* name, QWidget* parent) {
    return Named(new QCheckBox(Text(caption), parent), name);
}

QLineEdit* ReadOnlyField(const char* name, QWidget* parent) {
    auto* field = Named(new QLineEdit(parent), name);
    field->setReadOnly(true);
    field->setFocusPolicy(Qt::NoFocus);
    return field;
}

QLabel* Panel(const char* name, QWidget* parent) {
    auto* label = Named(new QLabel(parent), name);
    label->setFrameShape(QFrame::Panel);
    label->setFrameShadow(QFrame::Sunken);
    label->setMinimumHeight(label->fontMetrics().height() + 8);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

void SetChecked(QCheckBox* box, bool on) {
    box->setChecked(on);
}

}  // namespace

MainWindow::MainWindow(bool trayAvailable) : tray_(new TrayIcon(trayAvailable, this)) {
    setObjectName(QStringLiteral("fKalmar1"));
    setWindowTitle(QString::fromLatin1(kProgramTitle));
    setWindowIcon(IdleIcon());

    auto* central = new QWidget(this);
    auto* top = new QHBoxLayout;
    top->addWidget(buildChannels(), 3);
    top->addWidget(buildNetwork(), 2);

    auto* right = new QVBoxLayout;
    right->addWidget(buildTimer());
    right->addWidget(buildInvoice());
    right->addStretch();
    auto* middle = new QHBoxLayout;
    middle->addWidget(buildOptions(), 3);
    middle->addLayout(right, 2);

    auto* layout = new QVBoxLayout(central);
    layout->addLayout(top);
    layout->addLayout(middle);
    layout->addWidget(buildFooter());
    setCentralWidget(central);

    lblStatus_ = Named(new QLabel(this), "lblStatus");
    lblStatus_->setIndent(6);
    statusBar()->addWidget(lblStatus_, 1);
    statusBar()->setSizeGripEnabled(false);

    buildMenus();
    connectControls();

    connect(tray_, &TrayIcon::showRequested, this, &MainWindow::restoreFromTray);
    connect(tray_, &TrayIcon::exitRequested, this, &MainWindow::requestExit);
}

MainWindow::~MainWindow() {
    delete closing_;
}

QWidget* MainWindow::buildChannels() {
    auto* box = Named(new QGroupBox(Text("Canali COM"), this), "frCanali");
    auto* grid = new QGridLayout(box);
    grid->setHorizontalSpacing(10);
    for (int i = 0; i < app::kChannelCount; ++i) {
        const auto k = static_cast<std::size_t>(i);
        const QString n = QString::number(i + 1);
        chkCom_[k] = new QCheckBox(Text("Abilita / disabilita COM") + n, box);
        chkCom_[k]->setObjectName(QStringLiteral("chkCOM") + n);
        comIndicator_[k] = new Indicator(box);
        comIndicator_[k]->setObjectName(QStringLiteral("shCOM") + n);
        comIndicator_[k]->setOn(true);
        auto* name = new QLabel(QStringLiteral("COM ") + n, box);
        dumpStatus_[k] = Panel("", box);
        dumpStatus_[k]->setObjectName(QStringLiteral("lblDumpCOM") + n);
        dumpStatus_[k]->setMinimumWidth(
            dumpStatus_[k]->fontMetrics().horizontalAdvance(QString::fromLatin1(kDumpPending)) +
            16);
        grid->addWidget(chkCom_[k], i, 0);
        grid->addWidget(comIndicator_[k], i, 1);
        grid->addWidget(name, i, 2);
        grid->addWidget(dumpStatus_[k], i, 3);
    }
    grid->setColumnStretch(3, 1);
    return box;
}

QWidget* MainWindow::buildNetwork() {
    auto* box = Named(new QGroupBox(Text("Gestione Rete Ethernet"), this), "frRete");
    auto* grid = new QGridLayout(box);
    txtRemoteIP_ = Named(new QLineEdit(box), "txtRemoteIP");
    txtRemoteIP_->setMaxLength(40);
    txtRemotePort_ = Named(new QLineEdit(box), "txtRemotePort");
    txtRemotePort_->setMaxLength(5);
    txtRemotePort_->setMaximumWidth(
        txtRemotePort_->fontMetrics().horizontalAdvance(QStringLiteral("0000000")) + 12);
    cboToutConn_ = Named(new QComboBox(box), "cboToutConn");
    for (const char* entry : app::kTimeoutEntries) cboToutConn_->addItem(Text(entry));
    cboToutConn_->setToolTip(Text("Timeout in sec. di attesa Connessione"));

    grid->addWidget(Named(new QLabel(Text("Ind. IP Stampante Fiscale"), box), "lblRemoteIP"), 0, 0);
    grid->addWidget(txtRemoteIP_, 0, 1, 1, 2);
    grid->addWidget(Named(new QLabel(Text("Porta"), box), "lblRemotePort"), 1, 0);
    grid->addWidget(txtRemotePort_, 1, 1);
    grid->addWidget(Named(new QLabel(Text("T.Out Conn. in Sec."), box), "lblToutConn"), 2, 0);
    grid->addWidget(cboToutConn_, 2, 1);

    cmdResetConn_ = Named(new QPushButton(Text(kResetCaption), box), "cmdResetConn");
    cmdResetConn_->setToolTip(Text("Chiude e Riavvia la connessione di Rete"));
    cmdValidateIP_ = Named(new QPushButton(Text(kValidateCaption), box), "cmdValidateIP");
    cmdValidateIP_->setToolTip(Text("Validazione Indirizzo IP"));
    connIndicator_ = Named(new Indicator(box), "shConnessione");
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cmdResetConn_);
    buttons->addWidget(cmdValidateIP_);
    buttons->addStretch();
    buttons->addWidget(connIndicator_);
    grid->addLayout(buttons, 3, 0, 1, 3);
    grid->setColumnStretch(2, 1);
    grid->setRowStretch(4, 1);
    return box;
}

QWidget* MainWindow::buildOptions() {
    auto* box = Named(new QGroupBox(Text("Opzioni"), this), "frOpzioni");
    auto* grid = new QGridLayout(box);
    cboControlloScontrino_ = Named(new QComboBox(box), "cboControlloScontrino");
    for (const char* entry : app::kPolicyEntries) cboControlloScontrino_->addItem(Text(entry));
    auto* policy = new QHBoxLayout;
    policy->addWidget(
        Named(new QLabel(Text("Controllo scontrino:"), box), "lblControlloScontrino"));
    policy->addWidget(cboControlloScontrino_);
    policy->addStretch();
    grid->addLayout(policy, 0, 0, 1, 2);

    chbTrace_ = Option("Abilita Trace di Comunicazione", "chbTrace", box);
    chbCompZOR_ = Option("Compatibilità con versioni ZOR", "chbCompZOR", box);
    chbForceReg_ = Option("Forza stato chiave REG su scontrino", "chbForzaChiaveREG", box);
    chbInversioneScontiSuReso_ =
        Option("Abilita Inversione Sconti su Reso", "chbInversioneScontiSuReso", box);
    chbPrintCode_ = Option("Stampa Codice Articolo", "chbPrintCode", box);
    chbNoTotals_ = Option("Disabil. lett. Totali a fine scontrino", "chbNoLetturaTotali", box);
    chkNoChiusuraX_ = Option("No Chiusura tasto X  alto a destra", "chkNoChiusuraX", box);
    chbConvXonXoff_ = Option("Abilita Conversione Xon-Xoff", "chbConvXonXoff", box);
    chbNewCRC_ = Option("DieBold", "chbNewCRC", box);
    chbLogPos_ = Option("Log Pagamento POS", "chbLogPagamentoPOS", box);
    chbNoPosReceipt_ = Option("Disab. Stampa Ricevuta Pag.", "chbNoRicevutaPag", box);

    const std::array<QCheckBox*, 11> column = {
        chbTrace_,     chbCompZOR_,  chbForceReg_,    chbInversioneScontiSuReso_,
        chbPrintCode_, chbNoTotals_, chkNoChiusuraX_, chbConvXonXoff_,
        chbNewCRC_,    chbLogPos_,   chbNoPosReceipt_};
    const int rows = 6;
    for (std::size_t i = 0; i < column.size(); ++i) {
        const int row = static_cast<int>(i) % rows;
        const int col = static_cast<int>(i) / rows;
        grid->addWidget(column[i], row + 1, col);
    }
    grid->setRowStretch(rows + 1, 1);
    return box;
}

QWidget* MainWindow::buildTimer() {
    timerGroup_ = Named(new QGroupBox(Text("Modalità di scansione"), this), "frTimer");
    auto* grid = new QGridLayout(timerGroup_);
    optionFast_ = Named(new QRadioButton(Text("Notifica (Fast)"), timerGroup_), "OptionFAST");
    optionSlow_ = Named(new QRadioButton(Text("Timer    (Slow)"), timerGroup_), "OptionSLOW");
    txtTimer_ = Named(new QLineEdit(timerGroup_), "txtTimer");
    txtTimer_->setMaxLength(8);
    txtTimer_->setMaximumWidth(
        txtTimer_->fontMetrics().horizontalAdvance(QStringLiteral("000000000")) + 12);
    cmdChgTimer_ = Named(new QPushButton(Text("Set timer"), timerGroup_), "cmdChgTimer");
    lblTimer_ = Named(new QLabel(timerGroup_), "lblTimer");
    lblTimer_->setAlignment(Qt::AlignCenter);
    QFont f = lblTimer_->font();
    f.setBold(true);
    lblTimer_->setFont(f);
    lblTimer_->setMinimumWidth(
        lblTimer_->fontMetrics().horizontalAdvance(QStringLiteral("PRONTO")) + 16);

    auto* modes = new QButtonGroup(timerGroup_);
    modes->addButton(optionFast_);
    modes->addButton(optionSlow_);

    grid->addWidget(optionFast_, 0, 0);
    grid->addWidget(optionSlow_, 1, 0);
    grid->addWidget(lblTimer_, 0, 1, 2, 1);
    auto* value = new QHBoxLayout;
    value->addWidget(txtTimer_);
    value->addWidget(cmdChgTimer_);
    value->addStretch();
    grid->addLayout(value, 2, 0, 1, 2);

    chbKeepAlive_ = Option("Keep Alive   -->", "chbKeepAlive", timerGroup_);
    txtKeepAlive_ = ReadOnlyField("txtKeepAlive", timerGroup_);
    txtKeepAlive_->setText(QStringLiteral("0"));
    txtKeepAlive_->setMaximumWidth(
        txtKeepAlive_->fontMetrics().horizontalAdvance(QStringLiteral("0000000")) + 12);
    auto* keepAlive = new QHBoxLayout;
    keepAlive->addWidget(chbKeepAlive_);
    keepAlive->addWidget(txtKeepAlive_);
    keepAlive->addStretch();
    grid->addLayout(keepAlive, 3, 0, 1, 2);

    chbProtONDA_ = Option("Compatib. Protocollo  RCH ONDA", "chbProtONDA", timerGroup_);
    grid->addWidget(chbProtONDA_, 4, 0, 1, 2);
    grid->setColumnStretch(1, 1);
    return timerGroup_;
}

QWidget* MainWindow::buildInvoice() {
    auto* box = Named(new QGroupBox(Text("Gestione Fatture su Scontrino"), this), "frFatture");
    optNonFiscal_ = Named(new QRadioButton(Text("Input Non Fiscale"), box), "OptNonFiscal");
    optFiscal_ = Named(new QRadioButton(Text("Input Fiscale"), box), "OptFiscal");
    auto* row = new QHBoxLayout(box);
    row->addWidget(optNonFiscal_);
    row->addWidget(optFiscal_);
    row->addStretch();
    return box;
}

QWidget* MainWindow::buildFooter() {
    auto* footer = new QWidget(this);
    auto* grid = new QGridLayout(footer);
    grid->setContentsMargins(0, 0, 0, 0);

    cmdTest_ = Named(new QPushButton(Text("Esegui Test"), footer), "CMBFile");
    cmdTest_->setToolTip(
        Text("Esegue scontrino di prova per test collegamento\nATTENZIONE: stampa uno scontrino "
             "fiscale reale"));
    txtMatricola_ = ReadOnlyField("txtMatricola", footer);
    txtMatricola_->setText(Text("Matricola"));
    txtMatricola_->setAlignment(Qt::AlignCenter);
    txtMatricola_->setMaximumWidth(
        txtMatricola_->fontMetrics().horizontalAdvance(QStringLiteral("MMMMMMMMMMMMM")) + 16);
    txtDataPath_ = ReadOnlyField("txtDataPath", footer);
    lblEcrMsg_ = Panel("lblEcrMsg", footer);

    grid->addWidget(Named(new QLabel(Text("Path Dati x Windows 7/8/10"), footer), "lblDataPath"), 0,
                    0);
    grid->addWidget(txtDataPath_, 0, 1);
    grid->addWidget(txtMatricola_, 0, 2);
    grid->addWidget(cmdTest_, 0, 3);
    grid->addWidget(lblEcrMsg_, 1, 0, 1, 4);
    // What an operator must act on stands out, and takes no room while there is nothing.
    lblAttention_ = Named(new QLabel(footer), "lblAttention");
    lblAttention_->setWordWrap(true);
    lblAttention_->setStyleSheet(QStringLiteral("color: #b00000; font-weight: bold;"));
    lblAttention_->setVisible(false);
    grid->addWidget(lblAttention_, 2, 0, 1, 4);
    grid->setColumnStretch(1, 1);
    return footer;
}

void MainWindow::buildMenus() {
    QMenu* file = menuBar()->addMenu(Text("File"));
    file->setObjectName(QStringLiteral("m_file"));
    QAction* exit = file->addAction(Text("Termina"));
    exit->setObjectName(QStringLiteral("m_esci"));
    connect(exit, &QAction::triggered, this, &MainWindow::requestExit);

    QAction* manual = menuBar()->addAction(Text("Manuale"));
    manual->setObjectName(QStringLiteral("m_manual"));
    connect(manual, &QAction::triggered, this, &MainWindow::openManual);

    QAction* info = menuBar()->addAction(Text("Informazioni"));
    info->setObjectName(QStringLiteral("m_info"));
    connect(info, &QAction::triggered, this, &MainWindow::showAbout);
}

void MainWindow::connectControls() {
    // Every control writes its setting straight into the driver's settings; the settings files
    // are written at shut-down.
    const auto bind = [this](QCheckBox* box, bool& (*option)(app::Settings&)) {
        connect(box, &QCheckBox::toggled, this, [this, option](bool on) {
            if (!filling_ && driver_) option(driver_->settings()) = on;
        });
    };
    bind(chbTrace_, [](app::Settings& s) -> bool& { return s.link.trace; });
    bind(chbCompZOR_, [](app::Settings& s) -> bool& { return s.compZor; });
    bind(chbForceReg_, [](app::Settings& s) -> bool& { return s.forceRegKey; });
    bind(chbInversioneScontiSuReso_,
         [](app::Settings& s) -> bool& { return s.invertDiscountsOnReturn; });
    bind(chbPrintCode_, [](app::Settings& s) -> bool& { return s.printArticleCode; });
    bind(chbNoTotals_, [](app::Settings& s) -> bool& { return s.disableTotalsRead; });
    bind(chkNoChiusuraX_, [](app::Settings& s) -> bool& { return s.noCloseButton; });
    bind(chbConvXonXoff_, [](app::Settings& s) -> bool& { return s.xonXoff; });
    bind(chbNewCRC_, [](app::Settings& s) -> bool& { return s.link.dieBold; });
    bind(chbLogPos_, [](app::Settings& s) -> bool& { return s.payment.CheckLogPagamento; });
    bind(chbNoPosReceipt_,
         [](app::Settings& s) -> bool& { return s.payment.CheckDisabStampaPagamento; });
    bind(chbKeepAlive_, [](app::Settings& s) -> bool& { return s.link.keepAlive; });
    bind(chbProtONDA_, [](app::Settings& s) -> bool& { return s.link.onda; });

    for (std::size_t k = 0; k < chkCom_.size(); ++k) {
        connect(chkCom_[k], &QCheckBox::toggled, this, [this, k](bool on) {
            if (!filling_ && driver_) driver_->settings().channelEnabled[k] = on;
        });
    }
    connect(optNonFiscal_, &QRadioButton::toggled, this, [this](bool on) {
        if (!filling_ && driver_) driver_->settings().inputNonFiscal = on;
    });
    connect(cboControlloScontrino_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!filling_ && driver_ && index >= 0) driver_->settings().openReceiptPolicy = index;
    });
    connect(cboToutConn_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!filling_ && driver_ && index >= 0)
            driver_->settings().link.connectionTimeoutIndex = index;
    });
    connect(txtRemoteIP_, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (!filling_ && driver_) driver_->settings().link.remoteIp = ToAnsi(text.trimmed());
    });
    connect(txtRemotePort_, &QLineEdit::textChanged, this, [this](const QString& text) {
        bool ok = false;
        const int port = text.trimmed().toInt(&ok);
        if (!filling_ && driver_)
            driver_->settings().link.remotePort = ok && port >= 0 && port <= 65535 ? port : 23;
    });

    connect(optionFast_, &QRadioButton::toggled, this, [this](bool on) {
        if (!filling_ && driver_ && on) driver_->useFastMode();
    });
    connect(optionSlow_, &QRadioButton::toggled, this, [this](bool on) {
        if (!filling_ && driver_ && on) driver_->useSlowMode();
    });
    connect(cmdChgTimer_, &QPushButton::clicked, this, [this] {
        if (driver_) driver_->changePollInterval(ToAnsi(txtTimer_->text()));
    });
    connect(cmdTest_, &QPushButton::clicked, this, [this] {
        if (driver_) driver_->requestTestReceipt();
        refreshTestCommand();
    });
    connect(cmdValidateIP_, &QPushButton::clicked, this, &MainWindow::validateAddress);
    connect(cmdResetConn_, &QPushButton::clicked, this, &MainWindow::resetConnection);
}

void MainWindow::attach(app::Driver& driver, const platform::Clock& clock,
                        std::function<void()> shutDown) {
    driver_ = &driver;
    clock_ = &clock;
    shutDown_ = std::move(shutDown);
    showSettings();
}

void MainWindow::showSettings() {
    if (!driver_) return;
    const app::Settings& s = driver_->settings();
    const app::RunState& run = driver_->run();
    filling_ = true;
    for (std::size_t k = 0; k < chkCom_.size(); ++k) {
        chkCom_[k]->setChecked(s.channelEnabled[k]);
        // A channel switched off by another channel's identification stays off.
        chkCom_[k]->setEnabled(!run.channelLocked[k]);
    }
    cboControlloScontrino_->setCurrentIndex(
        s.openReceiptPolicy >= 0 && s.openReceiptPolicy <= 2 ? s.openReceiptPolicy : 2);
    SetChecked(chbTrace_, s.link.trace);
    SetChecked(chbCompZOR_, s.compZor);
    SetChecked(chbForceReg_, s.forceRegKey);
    SetChecked(chbInversioneScontiSuReso_, s.invertDiscountsOnReturn);
    SetChecked(chbPrintCode_, s.printArticleCode);
    SetChecked(chbNoTotals_, s.disableTotalsRead);
    SetChecked(chkNoChiusuraX_, s.noCloseButton);
    SetChecked(chbConvXonXoff_, s.xonXoff);
    SetChecked(chbNewCRC_, s.link.dieBold);
    SetChecked(chbLogPos_, s.payment.CheckLogPagamento);
    SetChecked(chbNoPosReceipt_, s.payment.CheckDisabStampaPagamento);
    SetChecked(chbKeepAlive_, s.link.keepAlive);
    SetChecked(chbProtONDA_, s.link.onda);
    optNonFiscal_->setChecked(s.inputNonFiscal);
    optFiscal_->setChecked(!s.inputNonFiscal);
    txtRemoteIP_->setText(FromAnsi(s.link.remoteIp));
    txtRemotePort_->setText(QString::number(s.link.remotePort));
    cboToutConn_->setCurrentIndex(s.link.connectionTimeoutIndex >= 0 &&
                                          s.link.connectionTimeoutIndex < cboToutConn_->count()
                                      ? s.link.connectionTimeoutIndex
                                      : 1);
    optionFast_->setChecked(s.fastMode);
    optionSlow_->setChecked(!s.fastMode);
    txtTimer_->setText(FromAnsi(s.timerText));
    txtKeepAlive_->setText(QString::number(run.keepAliveCount));
    txtMatricola_->setText(
        FromAnsi(run.shownSerial.empty() ? std::string("Matricola") : run.shownSerial));
    filling_ = false;
    refreshDumpStatus();
    refreshTestCommand();
}

void MainWindow::refreshDumpStatus() {
    if (!driver_) return;
    for (std::size_t k = 0; k < dumpStatus_.size(); ++k) {
        dumpStatus_[k]->setText(
            QString::fromLatin1(driver_->run().notYetIdentified[k] ? kDumpPending : kDumpDone));
    }
}

void MainWindow::refreshTestCommand() {
    if (driver_) cmdTest_->setEnabled(driver_->run().testCommandEnabled);
}

void MainWindow::restoreFromTray() {
    refreshDumpStatus();
    showNormal();
    raise();
    activateWindow();
}

void MainWindow::requestExit() {
    exitRequested_ = true;
    close();
}

void MainWindow::hideToTray() {
    if (tray_->available()) {
        hide();
    } else {
        // Nowhere to hide into: the window stays reachable from the task bar.
        showMinimized();
    }
}

void MainWindow::closeEvent(QCloseEvent* event) {
    const bool closeButtonDisabled = driver_ && driver_->settings().noCloseButton;
    if (closeButtonDisabled && !exitRequested_) {
        event->ignore();
        hideToTray();
        return;
    }
    // Closing takes the short path, which cuts a run short: the register may be left with a
    // receipt half printed. Asked first, then.
    if (driver_ && driver_->run().runInProgress && !askToCloseDuringRun()) {
        exitRequested_ = false;
        event->ignore();
        return;
    }
    event->accept();
    hide();
    if (shutDown_) shutDown_();
}

bool MainWindow::askToCloseDuringRun() {
    const std::string question =
        "Trasmissione in corso: chiudendo ora la trasmissione viene interrotta e lo scontrino "
        "puo' restare aperto sull'Ecr. Chiudere comunque Kalmar1?";
    if (questionHandler_) return questionHandler_(question);
    QMessageBox box(QMessageBox::Question, QString::fromLatin1(kProgramTitle), FromAnsi(question),
                    QMessageBox::Yes | QMessageBox::No, isVisible() ? this : nullptr);
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void MainWindow::setQuestionHandler(std::function<bool(const std::string&)> handler) {
    questionHandler_ = std::move(handler);
}

void MainWindow::attentionShown(const std::string& text) {
    lblAttention_->setText(FromAnsi(text));
    lblAttention_->setVisible(!text.empty());
}

void MainWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && isMinimized() && tray_->available()) {
        // Hiding from inside the state change confuses some window managers.
        QTimer::singleShot(0, this, [this] {
            if (isMinimized()) hide();
        });
    }
}

void MainWindow::validateAddress() {
    // The link checks the address and shows its verdict through networkButtonCaption.
    if (driver_) driver_->validateIp();
}

void MainWindow::resetConnection() {
    if (!driver_) return;
    cmdResetConn_->setEnabled(false);
    driver_->resetConnection();
    cmdResetConn_->setText(Text(kResetCaption));
    cmdResetConn_->setEnabled(true);
}

void MainWindow::showAbout() {
    AboutDialog about(this);
    about.exec();
}

void MainWindow::openManual() {
    if (!driver_) return;
    OpenManual(driver_->programDir(), *this, opener_ ? opener_ : &OpenWithDesktop);
}

void MainWindow::setMessageBoxHandler(std::function<void(const std::string&)> handler) {
    boxHandler_ = std::move(handler);
}

void MainWindow::setDocumentOpener(std::function<bool(const std::string&)> opener) {
    opener_ = std::move(opener);
}

// --- What the driver shows ---

bool MainWindow::windowShown() const {
    return isVisible() && !isMinimized();
}

void MainWindow::channelIndicator(int channel, bool available) {
    if (channel >= 1 && channel <= app::kChannelCount) {
        comIndicator_[static_cast<std::size_t>(channel - 1)]->setOn(available);
    }
}

void MainWindow::trayBusy(bool busy) {
    tray_->setBusy(busy);
    setWindowIcon(busy ? BusyIcon() : IdleIcon());
    // Without a notification area the title bar carries the tip.
    if (!tray_->available()) setWindowTitle(tray_->toolTip());
    refreshTestCommand();
}

void MainWindow::timerIndicator(const std::string& text) {
    lblTimer_->setText(FromAnsi(text));
}

void MainWindow::timerFieldVisible(bool visible) {
    txtTimer_->setVisible(visible);
    cmdChgTimer_->setVisible(visible);
}

void MainWindow::timerValueShown(const std::string& text) {
    txtTimer_->setText(FromAnsi(text));
}

void MainWindow::timerGroupCaption(const std::string& text) {
    timerGroup_->setTitle(FromAnsi(text));
}

void MainWindow::keepAliveCount(int count) {
    txtKeepAlive_->setText(QString::number(count));
}

void MainWindow::serialShown(const std::string& serial) {
    txtMatricola_->setText(FromAnsi(serial));
}

void MainWindow::dumpStatus(int channel, const std::string& text) {
    if (channel >= 1 && channel <= app::kChannelCount) {
        dumpStatus_[static_cast<std::size_t>(channel - 1)]->setText(FromAnsi(text));
    }
}

void MainWindow::dataFolderShown(const std::string& path) {
    txtDataPath_->setText(QString::fromLocal8Bit(path.data(), static_cast<qsizetype>(path.size())));
    txtDataPath_->setCursorPosition(0);
}

void MainWindow::connectionIndicator(bool connected) {
    connIndicator_->setOn(connected);
}

void MainWindow::networkButtonCaption(bool resetButton, const std::string& caption) {
    (resetButton ? cmdResetConn_ : cmdValidateIP_)->setText(FromAnsi(caption));
}

void MainWindow::inversionOptionShown(bool shown) {
    chbInversioneScontiSuReso_->setVisible(shown);
}

void MainWindow::closingNotice(bool shown) {
    if (shown) {
        tray_->remove();
        if (!closing_) closing_ = new ClosingNotice;
        closing_->adjustSize();
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            closing_->move(screen->availableGeometry().center() - closing_->rect().center());
        }
        closing_->show();
        closing_->raise();
    } else if (closing_) {
        closing_->close();
    }
}

void MainWindow::settingsChanged() {
    showSettings();
}

void MainWindow::messageBox(const std::string& text) {
    if (boxHandler_) {
        boxHandler_(text);
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, QString::fromLatin1(kProgramTitle), FromAnsi(text),
                    QMessageBox::Ok, isVisible() ? this : nullptr);
    box.exec();
}

void MainWindow::statusLine(const std::string& text) {
    lblStatus_->setText(FromAnsi(text));
}

void MainWindow::ecrMessage(const std::string& text) {
    lblEcrMsg_->setText(FromAnsi(text));
}

}  // namespace kalmar1::gui
