#include "app/gui/GuiShell.h"

#include <QApplication>
#include <QScreen>
#include <QSystemTrayIcon>

#include "app/Shell.h"
#include "app/gui/MainWindow.h"
#include "app/gui/SmallWindows.h"
#include "app/gui/TrayIcon.h"

namespace kalmar1::gui {

namespace {

class GuiFrontEnd : public app::FrontEnd {
public:
    GuiFrontEnd() : window_(QSystemTrayIcon::isSystemTrayAvailable()) {}

    app::StationView& view() override { return window_; }
    platform::MessageSink& messages() override { return window_; }

    void starting(app::Driver& driver, const platform::Clock& clock,
                  std::function<void()> shutDown) override {
        splash_.adjustSize();
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            splash_.move(screen->availableGeometry().center() - splash_.rect().center());
        }
        splash_.show();
        QApplication::setOverrideCursor(Qt::WaitCursor);
        QApplication::processEvents();
        window_.attach(driver, clock, std::move(shutDown));
    }

    void started(bool loaded) override {
        splash_.close();
        QApplication::restoreOverrideCursor();
        if (!loaded) return;
        window_.showSettings();
        // With a notification area the program lives in the tray; without one the window
        // stays on screen, as the only way to reach the program.
        if (!window_.tray().available()) window_.show();
    }

private:
    MainWindow window_;
    SplashWindow splash_;
};

}  // namespace

int RunGui(int argc, char** argv, const app::CommandLine& cl) {
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(IdleIcon());
    GuiFrontEnd frontEnd;
    return app::RunShell(argc, argv, cl, &frontEnd);
}

}  // namespace kalmar1::gui
