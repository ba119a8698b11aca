// kalmar1-screenshot OUTPUT_DIR: opens the window on a temporary station whose channel 1 has
// just been identified, and writes main-window.png, main-window-attention.png (the same with an
// item for the operator), about.png and splash.png into OUTPUT_DIR.

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

#include "app/Driver.h"
#include "app/Settings.h"
#include "app/gui/MainWindow.h"
#include "app/gui/SmallWindows.h"
#include "ecrlink/Connection.h"
#include "platform/Clock.h"
#include "platform/DataMutex.h"
#include "platform/EventPump.h"

namespace {

void Settle(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool Save(QWidget& widget, const QString& path) {
    const bool ok = widget.grab().save(path);
    std::fprintf(stderr, "%s %s\n", ok ? "wrote" : "could not write", qPrintable(path));
    return ok;
}

// The screenshot's station is alone on its temporary folder: nothing to share the register with.
class FreeDataMutex : public kalmar1::platform::DataMutex {
public:
    bool acquire(int) override { return true; }
    void release() override {}
};

// A register that answers the identification at once and prints nothing: the window is shown
// as it looks with channel 1 bound.
class ShownRegister : public kalmar1::app::RegisterWork {
public:
    explicit ShownRegister(kalmar1::ecrlink::EcrLink& link) : link_(link) {}
    kalmar1::app::RunResult run(kalmar1::app::RequestRun&) override {
        return kalmar1::app::RunResult::Completed;
    }
    kalmar1::ecrlink::Identification identify(int) override {
        link_.ecrInfo().EcrReturnsEnabled = true;
        link_.ecrInfo().firmware = "v.7.0";
        return kalmar1::ecrlink::Identified{"1m 99MEX001234"};
    }
    bool connectForQuestions() override { return false; }

private:
    kalmar1::ecrlink::EcrLink& link_;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots");
    if (!QDir().mkpath(out)) return 1;

    QTemporaryDir program;
    QTemporaryDir data;
    if (!program.isValid() || !data.isValid()) return 1;
    using namespace kalmar1;
    // A till with a register address, the trace and keep-alive on, in slow mode.
    app::Settings shown;
    shown.link.remoteIp = "192.168.1.50";
    shown.link.remotePort = 9100;
    shown.link.trace = true;
    shown.link.keepAlive = true;
    shown.fastMode = false;
    QFile options(program.filePath(QStringLiteral("KMCHKSCO.TXT")));
    if (!options.open(QIODevice::WriteOnly)) return 1;
    options.write(
        QByteArray::fromStdString(app::FormatOptionsFile(shown, &ecrlink::ValidateIPAddress)));
    options.close();

    platform::Clock clock;
    platform::EventPump pump(clock);
    FreeDataMutex mutex;
    gui::MainWindow window(false);
    app::DriverOptions driverOptions;
    driverOptions.programDir = program.path().toStdString();
    driverOptions.dataDirOverride = data.path().toStdString();
    app::Driver driver(driverOptions, clock, pump, mutex, window, window);
    window.attach(driver, clock, [] {});
    ShownRegister shownRegister(driver.link());
    driver.useRegisterWork(shownRegister);
    if (!driver.start()) return 1;
    window.showSettings();
    window.show();
    window.restoreFromTray();
    driver.ScanAndRun();
    // The tick after an identification restores the interval; the next one scans and shows
    // the timer indicator.
    driver.onPollTick();
    driver.onPollTick();
    window.statusLine("KALMAR1 TERMINATO : OK");
    Settle(400);

    bool ok = Save(window, out + QStringLiteral("/main-window.png"));
    // The same window when something needs the operator.
    window.attentionShown(
        "a request (SR_START.002) waits on COM 2, which is switched off: the register is bound "
        "to COM 1 until the driver is started again; the request is not served, the host must "
        "send it on COM 1");
    Settle(200);
    ok = Save(window, out + QStringLiteral("/main-window-attention.png")) && ok;
    window.attentionShown("");
    gui::AboutDialog about(&window);
    about.show();
    Settle(200);
    ok = Save(about, out + QStringLiteral("/about.png")) && ok;
    about.close();
    gui::SplashWindow splash;
    splash.show();
    Settle(200);
    ok = Save(splash, out + QStringLiteral("/splash.png")) && ok;
    return ok ? 0 : 1;
}
