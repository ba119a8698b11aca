/*
 * Starts the program either as the driver or as a client of a running driver's control socket.
 * RunShell checks the program folder and takes the per-folder instance lock before touching any
 * file. It then builds the clock, event pump, data mutex, monitor, driver and control server,
 * wires the stop and reload signals, and starts the driver. Only after that does it listen on the
 * control socket and enter the Qt event loop. Every orderly stop goes through shutDown, which ends
 * the process. RunControlClient sends one command and passes the reply's text and exit code
 * through.
 */
#include "app/Shell.h"

#include <sys/stat.h>
#include <cerrno>

#include <QCoreApplication>
#include <QFileInfo>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "app/ControlServer.h"
#include "app/Driver.h"
#include "app/GracefulStop.h"
#include "app/Monitor.h"
#include "app/StationView.h"
#include "platform/Clock.h"
#include "platform/DataMutex.h"
#include "platform/EventPump.h"
#include "platform/InstanceLock.h"
#include "platform/MessageSink.h"
#include "platform/Registry.h"
#include "platform/ServiceNotifier.h"
#include "platform/SignalNotifier.h"

namespace kalmar1::app {

namespace {

using platform::LogLevel;

std::string ProgramDir(const CommandLine& cl) {
    // An empty --program-dir falls back to a folder derived from the executable's directory.
    return cl.programDir.empty()
               ? DefaultProgramDir(QCoreApplication::applicationDirPath().toStdString())
               : cl.programDir;
}

// A program folder that is not there is a mistake of the command line or the installation;
// the driver would otherwise run without ever saving its settings.
bool ProgramDirExists(const std::string& dir) {
    // isDir is false both for a missing folder and for one that cannot be reached. stat's errno
    // tells them apart, so EACCES gets the permission message instead.
    if (QFileInfo(QString::fromStdString(dir)).isDir()) return true;
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0 && errno == EACCES) {
        std::fprintf(stderr,
                     "kalmar1: permission denied: add your user to group kalmar1 (the program "
                     "folder %s cannot be reached)\n",
                     dir.c_str());
        return false;
    }
    std::fprintf(stderr, "kalmar1: the program folder %s does not exist (--program-dir)\n",
                 dir.c_str());
    return false;
}

}  // namespace

int RunShell(int argc, char** argv, const CommandLine& cl, FrontEnd* frontEnd) {
    std::optional<QCoreApplication> ownApp;
    // A QCoreApplication the caller already made is used as is; otherwise one is owned here for
    // the run.
    if (QCoreApplication::instance() == nullptr) ownApp.emplace(argc, argv);

    DriverOptions options;
    options.programDir = ProgramDir(cl);
    options.dataDirOverride = cl.dataDir;
    options.onda = cl.onda;
    options.customDataDir = [] { return platform::GetCustomDataDir(); };
    // The folder is checked first because the instance lock and the control socket are both keyed
    // by it.
    if (!ProgramDirExists(options.programDir)) return 1;

    // One driver per program folder: a second one ends here, before it touches any file.
    platform::InstanceLock instance;
    const auto locked = instance.tryLock(options.programDir);
    if (locked == platform::InstanceLock::Result::HeldElsewhere) {
        std::fprintf(stderr, "kalmar1: a driver is already running for the program folder %s\n",
                     options.programDir.c_str());
        // Another driver already serving the folder is not an error, so this exits with 0.
        return 0;
    }
    if (locked == platform::InstanceLock::Result::CannotOpen) {
        std::fprintf(stderr, "kalmar1: the program folder %s cannot be opened\n",
                     options.programDir.c_str());
        return 1;
    }

    platform::Clock clock;
    platform::EventPump pump(clock);
    // The pump uses the clock, and the mutex uses the pump. Being declared before the driver, they
    // are destroyed after it on a normal return.
    const std::unique_ptr<platform::DataMutex> mutex = platform::CreateSystemDataMutex(pump);
    platform::StderrMessageSink stderrMessages;
    HeadlessStationView headlessView;
    const std::unique_ptr<platform::ServiceNotifier> notifier = platform::ServiceNotifier::Create();
    // With a front end, its view and message sink are used; without one, a headless view and
    // stderr.
    Monitor monitor(frontEnd ? frontEnd->view() : headlessView,
                    frontEnd ? frontEnd->messages() : stderrMessages, *notifier, clock,
                    cl.metricsFile);
    Driver driver(options, clock, pump, *mutex, monitor, monitor);
    monitor.hook(driver.observers);
    monitor.attach(driver);
    ControlServer control(driver, [&monitor](bool json) { return monitor.status(json); });

    const std::unique_ptr<platform::SignalNotifier> stopSignals =
        platform::SignalNotifier::Create();
    // The order matters. Signals are disabled so none re-enters, the monitor shows stopping, the
    // control socket closes so no new command arrives, and then the driver stops. keepRequestFiles
    // is passed on to the driver.
    const auto shutDown = [&](bool keepRequestFiles) {
        stopSignals->disable();
        monitor.stopping();
        control.close();
        driver.stop(keepRequestFiles);
        monitor.logEvent(LogLevel::Info, "state", "stopped");
        // Shut-down may run inside a wait of a run; the program ends here, as a whole.
        std::fflush(nullptr);
        std::exit(0);
    };
    // A request in progress ends first; a second signal stops at once.
    GracefulStop graceful(
        driver, clock,
        {shutDown, [&monitor](const std::string& status) { monitor.stopping(status); },
         [&monitor](LogLevel level, const std::string& text) {
             monitor.logEvent(level, "state", text);
         }});
    QObject::connect(stopSignals.get(), &platform::SignalNotifier::stopRequested,
                     [&graceful](const char* name) { graceful.requested(name); });
    QObject::connect(stopSignals.get(), &platform::SignalNotifier::reloadRequested, [&] {
        monitor.logEvent(LogLevel::Info, "state", "SIGHUP: reading the settings again");
        // SIGHUP makes the driver read its settings again while it keeps running.
        driver.reloadSettings();
    });

    // The front end receives shutDown(false) as its way to quit, so request files are not kept on
    // that path.
    if (frontEnd) frontEnd->starting(driver, clock, [&shutDown] { shutDown(false); });
    const bool loaded = driver.start();
    if (frontEnd) frontEnd->started(loaded);
    // A driver that fails to load returns 1 without ever listening on the control socket.
    if (!loaded) return 1;
    std::string why;
    // A failed listen only logs a warning, and the driver runs on without remote control.
    if (!control.listen(options.programDir, why)) {
        monitor.logEvent(LogLevel::Warning, "control", "no control socket: " + why);
    }
    monitor.started();
    monitor.logEvent(LogLevel::Info, "state", "ready");
    // The event loop runs until shutDown calls std::exit; its return value is the run's result
    // only if the loop ends another way.
    return QCoreApplication::exec();
}

int RunControlClient(int argc, char** argv, const CommandLine& cl) {
    QCoreApplication qapp(argc, argv);
    const std::string programDir = ProgramDir(cl);
    if (!ProgramDirExists(programDir)) return 1;
    std::string command = cl.control;
    // --json is only accepted with status; any other command exits with 2. The option travels as
    // part of the command text.
    if (cl.json) {
        if (command != "status") {
            std::fprintf(stderr, "kalmar1: --json goes with --control status\n");
            return 2;
        }
        command += " --json";
    }
    ControlReply reply;
    bool denied = false;
    // `denied` separates a refused connection from no driver answering; both exit with 1.
    if (!SendControlCommand(programDir, command, reply, &denied)) {
        if (denied) {
            std::fprintf(stderr,
                         "kalmar1: permission denied: add your user to group kalmar1 (the driver "
                         "of %s refused the connection)\n",
                         programDir.c_str());
        } else {
            std::fprintf(stderr, "kalmar1: no driver answers for %s\n", programDir.c_str());
        }
        return 1;
    }
    std::fputs(reply.text.c_str(), reply.toStderr ? stderr : stdout);
    // The reply chooses the stream and the exit code, so the client's exit status is the driver's
    // answer.
    return reply.exitCode;
}

}  // namespace kalmar1::app
