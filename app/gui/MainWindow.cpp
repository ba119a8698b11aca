/*
 * Builds the main window and shows what the driver reports through it. Each settings control takes
 * its object name from the settings table, and connectControls and showSettings find it again by
 * that name with findChild. A change made by the operator is written straight into the driver's
 * settings. Nothing is written before attach gives a driver, or while showSettings fills the
 * controls under filling_. The driver drives the lamps, captions and texts through the view
 * methods at the end. closeEvent decides between hiding, staying open and shutting down.
 */
#include "app/gui/MainWindow.h"

#include <QAbstractButton>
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
#include <utility>
#include <vector>

#include "app/Driver.h"
#include "app/Settings.h"
#include "app/SettingsTable.h"
#include "app/gui/AnsiText.h"
#include "app/gui/Indicator.h"
#include "app/gui/Manual.h"
#include "app/gui/SmallWindows.h"
#include "app/gui/TrayIcon.h"
#include "platform/Clock.h"

namespace kalmar1::gui {

namespace {

// resetConnection puts this caption back after a reset, because networkButtonCaption may change
// the button's text while the reset runs.
constexpr const char* kResetCaption = "Reset Connessione";
constexpr const char* kValidateCaption = "Valida IP";
// Besides being the pending text, kDumpPending also sets each dump panel's minimum width in
// buildChannels.
constexpr const char* kDumpDone = "DUMP ESEGUITO";
constexpr const char* kDumpPending = "DUMP NON ESEGUITO";

// Captions in these sources are UTF-8, such as the accented "Modalità", so they are decoded as
// UTF-8 rather than as Latin-1.
QString Text(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// The object name is the key that connectControls and showSettings later use with findChild. The
// widget is returned so it can be built and named in one expression.
template <class W>
W* Named(W* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// The name must be one that FindSetting knows, since its result is dereferenced as is.
const app::Setting& SettingNamed(const char* name) {
    return *app::FindSetting(name);
}

// A setting's check box, with its caption and name from the settings table.
QCheckBox* Option(const char* setting, QWidget* parent) {
    const app::Setting& s = SettingNamed(setting);
    return Named(new QCheckBox(Text(s.caption), parent), s.objectName);
}

// A setting's label, with the caption from the settings table.
QLabel* Caption(const char* setting, const char* name, QWidget* parent) {
    return Named(new QLabel(Text(SettingNamed(setting).caption), parent), name);
}

// Entries are added in the table's order, so a combo index is the same number that the List
// handler writes into the setting.
QComboBox* List(const char* setting, QWidget* parent) {
    const app::Setting& s = SettingNamed(setting);
    auto* list = Named(new QComboBox(parent), s.objectName);
    for (const char* entry : s.entries) list->addItem(Text(entry));
    return list;
}

// A setting's radio buttons, "on" first.
std::pair<QRadioButton*, QRadioButton*> Radios(const char* setting, QWidget* parent) {
    // The first button is the "on" button. The second is named with offObjectName, which is the
    // name connectControls and showSettings look up for the off state.
    const app::Setting& s = SettingNamed(setting);
    return {Named(new QRadioButton(Text(s.caption), parent), s.objectName),
            Named(new QRadioButton(Text(s.offCaption), parent), s.offObjectName)};
}

QLineEdit* ReadOnlyField(const char* name, QWidget* parent) {
    auto* field = Named(new QLineEdit(parent), name);
    field->setReadOnly(true);
    // Display-only fields take no focus, so tabbing skips them.
    field->setFocusPolicy(Qt::NoFocus);
    return field;
}

QLabel* Panel(const char* name, QWidget* parent) {
    auto* label = Named(new QLabel(parent), name);
    label->setFrameShape(QFrame::Panel);
    label->setFrameShadow(QFrame::Sunken);
    // One text line plus 8 px keeps an empty panel at the same height as a filled one.
    label->setMinimumHeight(label->fontMetrics().height() + 8);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

}  // namespace

// The panes are built before connectControls, because it finds every settings control by name
// among the children that already exist. The tray icon is created first so that the tray signals
// can be connected at the end.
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

    // The status label stretches over the whole status bar; the size grip is turned off.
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
    // closing_ is created without a parent in closingNotice, so the window deletes it itself.
    delete closing_;
}

QWidget* MainWindow::buildChannels() {
    auto* box = Named(new QGroupBox(Text("Canali COM"), this), "frCanali");
    auto* grid = new QGridLayout(box);
    grid->setHorizontalSpacing(10);
    // Each channel gets one grid row holding its check box, its lamp, its "COM n" label and its
    // dump panel. Lamps start green until the driver reports through channelIndicator.
    for (int i = 0; i < app::kChannelCount; ++i) {
        const auto k = static_cast<std::size_t>(i);
        const QString n = QString::number(i + 1);
        // The setting names are built as "com1", "com2" and so on from the 1-based channel number,
        // so the settings table needs one entry per channel.
        chkCom_[k] = Option(("com" + std::to_string(i + 1)).c_str(), box);
        comIndicator_[k] = new Indicator(box);
        comIndicator_[k]->setObjectName(QStringLiteral("shCOM") + n);
        comIndicator_[k]->setOn(true);
        auto* name = new QLabel(QStringLiteral("COM ") + n, box);
        dumpStatus_[k] = Panel("", box);
        dumpStatus_[k]->setObjectName(QStringLiteral("lblDumpCOM") + n);
        // The panel is sized for the longer "DUMP NON ESEGUITO" text plus 16 px, so switching
        // between the two captions does not resize the grid.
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
    txtRemoteIP_ = Named(new QLineEdit(box), SettingNamed("address").objectName);
    txtRemoteIP_->setMaxLength(40);
    txtRemotePort_ = Named(new QLineEdit(box), SettingNamed("port").objectName);
    // Five characters are enough for any port number up to 65535.
    txtRemotePort_->setMaxLength(5);
    txtRemotePort_->setMaximumWidth(
        txtRemotePort_->fontMetrics().horizontalAdvance(QStringLiteral("0000000")) + 12);
    // The timeout list stores the chosen index as the setting's number, through the List handler.
    cboToutConn_ = List("timeout", box);
    cboToutConn_->setToolTip(Text("Timeout in sec. di attesa Connessione"));

    grid->addWidget(Caption("address", "lblRemoteIP", box), 0, 0);
    grid->addWidget(txtRemoteIP_, 0, 1, 1, 2);
    grid->addWidget(Caption("port", "lblRemotePort", box), 1, 0);
    grid->addWidget(txtRemotePort_, 1, 1);
    grid->addWidget(Caption("timeout", "lblToutConn", box), 2, 0);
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

// The policy row sits in grid row 0, and the check boxes of the Options panel fill six rows per
// column below it.
QWidget* MainWindow::buildOptions() {
    auto* box = Named(new QGroupBox(Text("Opzioni"), this), "frOpzioni");
    auto* grid = new QGridLayout(box);
    auto* policy = new QHBoxLayout;
    policy->addWidget(Caption("policy", "lblControlloScontrino", box));
    policy->addWidget(List("policy", box));
    policy->addStretch();
    grid->addLayout(policy, 0, 0, 1, 2);

    // The options' check boxes, in the table's order, in columns.
    std::vector<QCheckBox*> column;
    for (const app::Setting& setting : app::SettingsTable()) {
        if (setting.panel == app::Panel::Options && setting.control == app::Control::CheckBox)
            column.push_back(Option(setting.name, box));
    }
    // The inversion check box is picked out of those just built so that inversionOptionShown can
    // show or hide it. This needs "inversion" to be an Options check box in the table.
    chbInversioneScontiSuReso_ =
        box->findChild<QCheckBox*>(QString::fromLatin1(SettingNamed("inversion").objectName));
    const int rows = 6;
    for (std::size_t i = 0; i < column.size(); ++i) {
        // Boxes fill column by column. For example, the eighth box (i = 7) goes to grid row 7 % 6
        // + 1 = 2 in column 7 / 6 = 1.
        const int row = static_cast<int>(i) % rows;
        const int col = static_cast<int>(i) / rows;
        grid->addWidget(column[i], row + 1, col);
    }
    // The stretch row below the last box row keeps the boxes packed at the top.
    grid->setRowStretch(rows + 1, 1);
    return box;
}

QWidget* MainWindow::buildTimer() {
    timerGroup_ = Named(new QGroupBox(Text("Modalità di scansione"), this), "frTimer");
    auto* grid = new QGridLayout(timerGroup_);
    // fast is the "on" button of the mode setting and slow is the "off" button.
    const auto [fast, slow] = Radios("mode", timerGroup_);
    txtTimer_ = Named(new QLineEdit(timerGroup_), SettingNamed("timer").objectName);
    txtTimer_->setMaxLength(8);
    txtTimer_->setMaximumWidth(
        txtTimer_->fontMetrics().horizontalAdvance(QStringLiteral("000000000")) + 12);
    cmdChgTimer_ =
        Named(new QPushButton(Text(SettingNamed("timer").caption), timerGroup_), "cmdChgTimer");
    lblTimer_ = Named(new QLabel(timerGroup_), "lblTimer");
    lblTimer_->setAlignment(Qt::AlignCenter);
    QFont f = lblTimer_->font();
    f.setBold(true);
    lblTimer_->setFont(f);
    lblTimer_->setMinimumWidth(
        lblTimer_->fontMetrics().horizontalAdvance(QStringLiteral("PRONTO")) + 16);

    // The button group keeps the two mode buttons mutually exclusive.
    auto* modes = new QButtonGroup(timerGroup_);
    modes->addButton(fast);
    modes->addButton(slow);

    grid->addWidget(fast, 0, 0);
    grid->addWidget(slow, 1, 0);
    // The bold state label spans both mode rows. Its minimum width fits "PRONTO".
    grid->addWidget(lblTimer_, 0, 1, 2, 1);
    auto* value = new QHBoxLayout;
    value->addWidget(txtTimer_);
    value->addWidget(cmdChgTimer_);
    value->addStretch();
    grid->addLayout(value, 2, 0, 1, 2);

    QCheckBox* keepAliveOption = Option("keepalive", timerGroup_);
    // This field only displays a count; showSettings and keepAliveCount fill it.
    txtKeepAlive_ = ReadOnlyField("txtKeepAlive", timerGroup_);
    txtKeepAlive_->setText(QStringLiteral("0"));
    txtKeepAlive_->setMaximumWidth(
        txtKeepAlive_->fontMetrics().horizontalAdvance(QStringLiteral("0000000")) + 12);
    auto* keepAlive = new QHBoxLayout;
    keepAlive->addWidget(keepAliveOption);
    keepAlive->addWidget(txtKeepAlive_);
    keepAlive->addStretch();
    grid->addLayout(keepAlive, 3, 0, 1, 2);

    grid->addWidget(Option("onda", timerGroup_), 4, 0, 1, 2);
    grid->setColumnStretch(1, 1);
    return timerGroup_;
}

QWidget* MainWindow::buildInvoice() {
    auto* box = Named(new QGroupBox(Text("Gestione Fatture su Scontrino"), this), "frFatture");
    // The two buttons of the "input" setting share the box as parent, which makes them exclusive.
    const auto [nonFiscal, fiscal] = Radios("input", box);
    auto* row = new QHBoxLayout(box);
    row->addWidget(nonFiscal);
    row->addWidget(fiscal);
    row->addStretch();
    return box;
}

QWidget* MainWindow::buildFooter() {
    auto* footer = new QWidget(this);
    auto* grid = new QGridLayout(footer);
    grid->setContentsMargins(0, 0, 0, 0);

    // The test button carries the object name "CMBFile". Its tooltip warns that it prints a real
    // fiscal receipt.
    cmdTest_ = Named(new QPushButton(Text("Esegui Test"), footer), "CMBFile");
    cmdTest_->setToolTip(
        Text("Esegue scontrino di prova per test collegamento\nATTENZIONE: stampa uno scontrino "
             "fiscale reale"));
    txtMatricola_ = ReadOnlyField("txtMatricola", footer);
    // The "Matricola" placeholder stays until a serial number is known. The width allows for 13
    // wide characters.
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
    // The label stays hidden until attentionShown gets non-empty text.
    lblAttention_->setVisible(false);
    grid->addWidget(lblAttention_, 2, 0, 1, 4);
    grid->setColumnStretch(1, 1);
    return footer;
}

void MainWindow::buildMenus() {
    QMenu* file = menuBar()->addMenu(Text("File"));
    file->setObjectName(QStringLiteral("m_file"));
    // "Termina" goes through requestExit, so the close counts as a real exit even when the close
    // button only hides the window.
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
    // Every control writes its setting straight into the driver's settings, through the
    // settings table; the settings files are written at shut-down.
    for (const app::Setting& setting : app::SettingsTable()) {
        // The lambdas keep the address of the table entry, so they rely on that entry staying in
        // place for the window's lifetime.
        const app::Setting* st = &setting;
        const QString name = QString::fromLatin1(setting.objectName);
        switch (setting.control) {
            case app::Control::CheckBox:
            case app::Control::RadioPair: {
                auto* button = findChild<QAbstractButton*>(name);
                connect(button, &QAbstractButton::toggled, this, [this, st](bool on) {
                    // The filling_ guard stops showSettings' own setChecked calls from writing
                    // back into the settings. The driver_ check makes every control inert before
                    // attach.
                    if (!filling_ && driver_) st->flag(driver_->settings()) = on;
                });
                break;
            }
            case app::Control::ModeRadios: {
                auto* on = findChild<QAbstractButton*>(name);
                auto* off = findChild<QAbstractButton*>(QString::fromLatin1(setting.offObjectName));
                // Switching the mode fires toggled on both buttons, once false and once true.
                // Acting only on true makes exactly one useFastMode or useSlowMode call per
                // switch.
                connect(on, &QAbstractButton::toggled, this, [this](bool checked) {
                    if (!filling_ && driver_ && checked) driver_->useFastMode();
                });
                connect(off, &QAbstractButton::toggled, this, [this](bool checked) {
                    if (!filling_ && driver_ && checked) driver_->useSlowMode();
                });
                break;
            }
            case app::Control::List:
                connect(findChild<QComboBox*>(name), &QComboBox::currentIndexChanged, this,
                        [this, st](int index) {
                            // A combo reports index -1 when it has no current item; that value is
                            // never stored.
                            if (!filling_ && driver_ && index >= 0)
                                st->number(driver_->settings()) = index;
                        });
                break;
            case app::Control::Field:
                connect(findChild<QLineEdit*>(name), &QLineEdit::textChanged, this,
                        [this, st](const QString& typed) {
                            if (filling_ || !driver_) return;
                            // The text is trimmed and converted to Windows-1252. A text setting
                            // takes it as typed. A number setting changes only when readNumber
                            // accepts the text, so a half-typed invalid value leaves the previous
                            // number in place.
                            const std::string value = ToAnsi(typed.trimmed());
                            int n = 0;
                            if (st->text) {
                                st->text(driver_->settings()) = value;
                            } else if (st->readNumber(value, n)) {
                                st->number(driver_->settings()) = n;
                            }
                        });
                break;
            case app::Control::TimerField:
                // The polling interval is applied only when the button is clicked, not while
                // typing. The raw field text goes to changePollInterval.
                connect(cmdChgTimer_, &QPushButton::clicked, this, [this] {
                    if (driver_) driver_->changePollInterval(ToAnsi(txtTimer_->text()));
                });
                break;
            case app::Control::None:
                break;
        }
    }
    connect(cmdTest_, &QPushButton::clicked, this, [this] {
        if (driver_) driver_->requestTestReceipt();
        // A test request can change testCommandEnabled, so the button's state is refreshed right
        // after it.
        refreshTestCommand();
    });
    connect(cmdValidateIP_, &QPushButton::clicked, this, &MainWindow::validateAddress);
    connect(cmdResetConn_, &QPushButton::clicked, this, &MainWindow::resetConnection);
}

// Until this call every control handler does nothing, because driver_ is null. Once the driver,
// clock and shut-down callback are stored, the controls are filled from the settings.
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
    // filling_ stays set for the whole fill, so each programmatic change here is ignored by the
    // handlers from connectControls.
    filling_ = true;
    // A channel switched off by another channel's identification stays off.
    for (std::size_t k = 0; k < chkCom_.size(); ++k) chkCom_[k]->setEnabled(!run.channelLocked[k]);
    for (const app::Setting& setting : app::SettingsTable()) {
        const QString name = QString::fromLatin1(setting.objectName);
        switch (setting.control) {
            case app::Control::CheckBox:
                findChild<QCheckBox*>(name)->setChecked(setting.flagIn(s));
                break;
            case app::Control::RadioPair:
            case app::Control::ModeRadios:
                findChild<QRadioButton*>(name)->setChecked(setting.flagIn(s));
                findChild<QRadioButton*>(QString::fromLatin1(setting.offObjectName))
                    ->setChecked(!setting.flagIn(s));
                break;
            case app::Control::List:
                // shownIndex gives the combo position to show for the stored value.
                findChild<QComboBox*>(name)->setCurrentIndex(setting.shownIndex(s));
                break;
            case app::Control::Field:
                findChild<QLineEdit*>(name)->setText(setting.text
                                                         ? FromAnsi(setting.textIn(s))
                                                         : QString::number(setting.numberIn(s)));
                break;
            case app::Control::TimerField:
                txtTimer_->setText(FromAnsi(setting.textIn(s)));
                break;
            case app::Control::None:
                break;
        }
    }
    txtKeepAlive_->setText(QString::number(run.keepAliveCount));
    // An empty shown serial brings back the "Matricola" placeholder.
    txtMatricola_->setText(
        FromAnsi(run.shownSerial.empty() ? std::string("Matricola") : run.shownSerial));
    filling_ = false;
    refreshDumpStatus();
    refreshTestCommand();
}

// Each channel shows "DUMP NON ESEGUITO" while it is not yet identified, and "DUMP ESEGUITO" after
// that.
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
    // The dump panels are refreshed from the run state before the window reappears.
    refreshDumpStatus();
    showNormal();
    raise();
    activateWindow();
}

void MainWindow::requestExit() {
    // exitRequested_ tells closeEvent that this close is meant to end the program rather than hide
    // the window.
    exitRequested_ = true;
    close();
}

void MainWindow::hideToTray() {
    // With a tray the window hides completely; without one it only minimizes.
    if (tray_->available()) {
        hide();
    } else {
        // Nowhere to hide into: the window stays reachable from the task bar.
        showMinimized();
    }
}

// There are three outcomes. If noCloseButton is set and no exit was requested, the window only
// hides. If a run is in progress and the operator answers No, the window stays open. Otherwise the
// window hides and shutDown_ runs. For example, choosing "Termina" during a run asks the question
// first.
void MainWindow::closeEvent(QCloseEvent* event) {
    const bool closeButtonDisabled = driver_ && driver_->settings().noCloseButton;
    if (closeButtonDisabled && !exitRequested_) {
        event->ignore();
        hideToTray();
        return;
    }
    // Closing takes the short path, which cuts a run short: the register may be left with a
    // receipt half printed. Asked first, then.
    if (driver_ && driver_->runInProgress() && !askToCloseDuringRun()) {
        // exitRequested_ is cleared so a later click on the close button follows the noCloseButton
        // rule again.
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
    // When a question handler is set, it answers in place of the dialog.
    if (questionHandler_) return questionHandler_(question);
    QMessageBox box(QMessageBox::Question, QString::fromLatin1(kProgramTitle), FromAnsi(question),
                    QMessageBox::Yes | QMessageBox::No, isVisible() ? this : nullptr);
    // No is the default, so pressing Enter keeps the run going.
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void MainWindow::setQuestionHandler(std::function<bool(const std::string&)> handler) {
    questionHandler_ = std::move(handler);
}

void MainWindow::attentionShown(const std::string& text) {
    lblAttention_->setText(FromAnsi(text));
    // Empty text hides the label, so it takes no room.
    lblAttention_->setVisible(!text.empty());
}

void MainWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // Minimizing while a tray exists sends the window to the tray. The deferred check skips the
    // hide if the window was restored in the meantime.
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
    // The button stays disabled while driver_->resetConnection runs, which blocks a second reset.
    // Its caption is then put back, since the driver may have changed it through
    // networkButtonCaption.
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
    // An injected opener is used when one is set; otherwise the document opens with the desktop.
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
    // A minimized window counts as not shown.
    return isVisible() && !isMinimized();
}

void MainWindow::channelIndicator(int channel, bool available) {
    // Channels are numbered from 1; numbers outside 1..kChannelCount are ignored.
    if (channel >= 1 && channel <= app::kChannelCount) {
        comIndicator_[static_cast<std::size_t>(channel - 1)]->setOn(available);
    }
}

void MainWindow::trayBusy(bool busy) {
    tray_->setBusy(busy);
    setWindowIcon(busy ? BusyIcon() : IdleIcon());
    // Without a notification area the title bar carries the tip.
    if (!tray_->available()) setWindowTitle(tray_->toolTip());
    // The test button's enabled state is refreshed, because testCommandEnabled can change together
    // with the busy state.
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
    // Unlike the other texts, the path is decoded with the local 8-bit encoding. Putting the
    // cursor at 0 shows the start of a long path.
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

// Showing the notice removes the tray icon, creates the parentless notice once, centers it on the
// primary screen and raises it. Hiding only closes the notice and keeps it for the destructor to
// delete.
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
    // Settings changed by the driver are shown again through the same filling path, so the
    // handlers write nothing back.
    showSettings();
}

void MainWindow::messageBox(const std::string& text) {
    // A set handler replaces the dialog. Otherwise a modal box opens, using the window as parent
    // only while the window is visible.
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
