#pragma once

// fKalmar1: the settings window. It shows and edits the settings and the run state that the
// driver owns and calls the driver's actions; it holds no state of the station itself.
// It is also what the driver shows its state through (StationView) and where its texts go
// (MessageSink: message boxes, the status line, the display of register messages).

#include <QMainWindow>
#include <array>
#include <functional>
#include <string>

#include "app/StationView.h"
#include "platform/MessageSink.h"

class QAction;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace kalmar1::app {
class Driver;
}
namespace kalmar1::platform {
class Clock;
}

namespace kalmar1::gui {

class ClosingNotice;
class Indicator;
class TrayIcon;

class MainWindow : public QMainWindow, public app::StationView, public platform::MessageSink {
    Q_OBJECT
public:
    // `trayAvailable`: whether the desktop has a notification area to hide into.
    explicit MainWindow(bool trayAvailable);
    ~MainWindow() override;

    // Connects the window to its driver; the driver is built with the window as its view and
    // sink, so this comes right after. `shutDown` runs the shut-down and ends the program.
    void attach(app::Driver& driver, const platform::Clock& clock, std::function<void()> shutDown);
    // Fills every control from the driver's settings.
    void showSettings();
    // Tray double click: fresh dump status texts, then the window at normal size.
    void restoreFromTray();
    // "Termina": closes the window even when the close button is disabled by its option.
    void requestExit();

    // How message boxes are shown; by default a modal QMessageBox over the window.
    void setMessageBoxHandler(std::function<void(const std::string&)> handler);
    // How the manual is handed to the desktop; by default the desktop's viewer.
    void setDocumentOpener(std::function<bool(const std::string&)> opener);
    // How a yes/no question is asked (closing during a run); by default a modal box.
    void setQuestionHandler(std::function<bool(const std::string&)> handler);

    TrayIcon& tray() { return *tray_; }

    // app::StationView
    bool windowShown() const override;
    void channelIndicator(int channel, bool available) override;
    void trayBusy(bool busy) override;
    void timerIndicator(const std::string& text) override;
    void timerFieldVisible(bool visible) override;
    void timerValueShown(const std::string& text) override;
    void timerGroupCaption(const std::string& text) override;
    void keepAliveCount(int count) override;
    void serialShown(const std::string& serial) override;
    void dumpStatus(int channel, const std::string& text) override;
    void dataFolderShown(const std::string& path) override;
    void connectionIndicator(bool connected) override;
    void networkButtonCaption(bool resetButton, const std::string& caption) override;
    void inversionOptionShown(bool shown) override;
    void closingNotice(bool shown) override;
    void settingsChanged() override;
    void attentionShown(const std::string& text) override;

    // platform::MessageSink
    void messageBox(const std::string& text) override;
    void statusLine(const std::string& text) override;
    void ecrMessage(const std::string& text) override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QWidget* buildChannels();
    QWidget* buildNetwork();
    QWidget* buildOptions();
    QWidget* buildTimer();
    QWidget* buildInvoice();
    QWidget* buildFooter();
    void buildMenus();
    void connectControls();
    void refreshDumpStatus();
    void refreshTestCommand();
    void hideToTray();
    bool askToCloseDuringRun();
    void validateAddress();
    void resetConnection();
    void showAbout();
    void openManual();

    app::Driver* driver_ = nullptr;
    const platform::Clock* clock_ = nullptr;
    std::function<void()> shutDown_;
    std::function<void(const std::string&)> boxHandler_;
    std::function<bool(const std::string&)> opener_;
    std::function<bool(const std::string&)> questionHandler_;
    bool exitRequested_ = false;
    bool filling_ = false;  // controls being filled from the settings: no write-back

    TrayIcon* tray_;
    ClosingNotice* closing_ = nullptr;

    std::array<QCheckBox*, 4> chkCom_{};
    std::array<Indicator*, 4> comIndicator_{};
    std::array<QLabel*, 4> dumpStatus_{};

    QLineEdit* txtRemoteIP_ = nullptr;
    QLineEdit* txtRemotePort_ = nullptr;
    QComboBox* cboToutConn_ = nullptr;
    QPushButton* cmdResetConn_ = nullptr;
    QPushButton* cmdValidateIP_ = nullptr;
    Indicator* connIndicator_ = nullptr;

    QCheckBox* chbInversioneScontiSuReso_ = nullptr;

    QGroupBox* timerGroup_ = nullptr;
    QLineEdit* txtTimer_ = nullptr;
    QPushButton* cmdChgTimer_ = nullptr;
    QLabel* lblTimer_ = nullptr;
    QLineEdit* txtKeepAlive_ = nullptr;

    QPushButton* cmdTest_ = nullptr;
    QLineEdit* txtMatricola_ = nullptr;
    QLineEdit* txtDataPath_ = nullptr;
    QLabel* lblEcrMsg_ = nullptr;
    QLabel* lblStatus_ = nullptr;
    QLabel* lblAttention_ = nullptr;
};

}  // namespace kalmar1::gui
