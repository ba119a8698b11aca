#include "app/gui/GuiShell.h"

#include <QApplication>
#include <QFileInfo>
#include <QScreen>
#include <QSystemTrayIcon>
#include <cstdio>

#include "app/CommandLine.h"
#include "app/DesktopFolder.h"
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
    // Without a display Qt would abort on its missing platform plugin; a platform named
    // outright (offscreen, vnc) is Qt's to judge.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        std::fputs("kalmar1: no display: use --headless\n", stderr);
        return 1;
    }
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(IdleIcon());

    app::CommandLine line = cl;
    const std::string defaultDir =
        app::DefaultProgramDir(QCoreApplication::applicationDirPath().toStdString());
    if (app::UsesDesktopProgramDir(!cl.programDir.empty(), defaultDir, app::StateDir(),
                                   app::UserName())) {
        const std::string base = app::UserDataDir();
        // A login starts the window only for a user who has set up a till before.
        if (cl.autostart && !QFileInfo::exists(QString::fromStdString(base + "/kalmar1"))) return 0;
        std::string error;
        line.programDir = app::PrepareDesktopProgramDir(base, app::DefaultsDir(), error);
        if (line.programDir.empty()) {
            std::fprintf(stderr, "kalmar1: %s (--program-dir)\n", error.c_str());
            return 1;
        }
    } else if (cl.autostart) {
        const std::string dir = cl.programDir.empty() ? defaultDir : cl.programDir;
        if (!QFileInfo::exists(QString::fromStdString(dir + "/KMCHKSCO.TXT"))) return 0;
    }
    GuiFrontEnd frontEnd;
    return app::RunShell(argc, argv, line, &frontEnd);
}

}  // namespace kalmar1::gui
