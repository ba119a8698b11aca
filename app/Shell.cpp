#include "app/Shell.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sys/socket.h>
#include <unistd.h>

#include "app/ControlServer.h"
#include "app/Driver.h"
#include "app/StationView.h"
#include "platform/Clock.h"
#include "platform/DataMutex.h"
#include "platform/EventPump.h"
#include "platform/InstanceLock.h"
#include "platform/Registry.h"
#include "platform/linux/SharedDataMutex.h"
#include "platform/MessageSink.h"

namespace kalmar1::app {

namespace {

// The write end of the pipe through which a signal reaches the event loop. A signal handler
// can do nothing but write a byte; this is the one place such state is unavoidable.
int g_signalPipe[2] = {-1, -1};

void OnSignal(int) {
    const char b = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &b, 1);
}

void InstallSignalHandlers() {
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0) return;
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
}

}  // namespace

int RunShell(int argc, char** argv, const CommandLine& cl, FrontEnd* frontEnd) {
    std::optional<QCoreApplication> ownApp;
    if (QCoreApplication::instance() == nullptr) ownApp.emplace(argc, argv);

    DriverOptions options;
    options.programDir = cl.programDir.empty() ? QCoreApplication::applicationDirPath().toStdString()
                                               : cl.programDir;
    options.dataDirOverride = cl.dataDir;
    options.onda = cl.onda;
    options.customDataDir = [] { return platform::GetCustomDataDir(); };

    // One driver per program folder: a second one ends here, before it touches any file.
    platform::InstanceLock instance;
    if (instance.tryLock(options.programDir) == platform::InstanceLock::Result::HeldElsewhere) {
        return 0;
    }

    platform::Clock clock;
    platform::EventPump pump(clock);
    platform::SharedDataMutex mutex(pump);
    mutex.InitKalmar1DataMutex();
    platform::StderrMessageSink stderrMessages;
    HeadlessStationView headlessView;
    platform::MessageSink& messages = frontEnd ? frontEnd->messages() : stderrMessages;
    StationView& view = frontEnd ? frontEnd->view() : headlessView;

    Driver driver(options, clock, pump, mutex, messages, view);
    InstallSignalHandlers();

    QSocketNotifier notifier(g_signalPipe[0], QSocketNotifier::Read);
    const auto shutDown = [&] {
        notifier.setEnabled(false);
        driver.Form_Unload();
        platform::StderrMessageSink::line("state", "stopped");
        // Shut-down may run inside a wait of a run; the program ends here, as a whole.
        std::fflush(nullptr);
        std::exit(0);
    };
    QObject::connect(&notifier, &QSocketNotifier::activated, [&] {
        char b;
        [[maybe_unused]] const ssize_t n = ::read(g_signalPipe[0], &b, 1);
        shutDown();
    });

    if (frontEnd) frontEnd->starting(driver, clock, shutDown);
    const bool loaded = driver.Form_Load();
    if (frontEnd) frontEnd->started(loaded);
    if (!loaded) return 1;
    ControlServer control(driver);
    if (!control.listen(options.programDir)) {
        platform::StderrMessageSink::line("control", "the control socket could not be opened");
    }
    platform::StderrMessageSink::line("state", "ready");
    return QCoreApplication::exec();
}

int RunControlClient(int argc, char** argv, const CommandLine& cl) {
    QCoreApplication qapp(argc, argv);
    const std::string programDir =
        cl.programDir.empty() ? QCoreApplication::applicationDirPath().toStdString() : cl.programDir;
    std::string reply;
    if (!SendControlCommand(programDir, cl.control, reply)) {
        std::fprintf(stderr, "kalmar1: no driver answers for %s\n", programDir.c_str());
        return 1;
    }
    std::fputs(reply.c_str(), stdout);
    return 0;
}

}  // namespace kalmar1::app
