// The kalmar1 executable as a user starts it: arguments and exit codes, missing folders, a
// second instance, the control of a running driver, and a headless run stopped by a signal.

#include <gtest/gtest.h>

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <csignal>
#include <filesystem>

#include "app/RequestFiles.h"
#include "tests/integration/app/DriverProcess.h"
#include "tests/support/QtApp.h"

namespace kalmar1::app {
namespace {

namespace fs = std::filesystem;
using testing::ProcessRun;
using testing::RunKalmar1;
using testing::StartDriver;
using testing::StationFolders;

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The socket files in the runtime folder of this test process.
int SocketsInRuntimeDir() {
    return static_cast<int>(
        QDir(testing::RuntimeDir()).entryList({"kalmar1-*.sock"}, QDir::System).size());
}

// Exit codes fall in three groups: 0 for a line that only prints (version, help), 2 for a line the
// parser refuses (unknown or valueless option, stray word, option used in the wrong mode), and 1
// for a well-formed line that fails when it runs (missing folder, no driver on the socket).
TEST(CommandLine, ExitCodesOfTheLinesThatEndAtOnce) {
    kalmar1::testing::EnsureQtApp();
    QTemporaryDir dir;
    const QString missing = dir.path() + "/nope";
    // `out` and `err` are substrings to look for, so an empty string matches any output:
    // `find("")` returns 0, never npos.
    struct Case {
        QStringList args;
        int exitCode;
        std::string out, err;  // parts of standard output and error
    } cases[] = {
        {{"--version"}, 0, "kalmar1 ", ""},
        {{"-v"}, 0, "kalmar1 ", ""},
        {{"--help"}, 0, "--data-dir", ""},
        {{"--help"}, 0, "fiscal receipt", ""},
        {{"--onda", "maybe"}, 2, "", "--onda"},
        {{"--onda=maybe"}, 2, "", "--onda"},
        {{"--bogus"}, 2, "", "bogus"},
        {{"--data-dir"}, 2, "", "--data-dir"},
        {{"--json"}, 2, "", "--json"},
        {{"stray"}, 2, "", "stray"},
        {{"--control"}, 2, "", "--control"},
        {{"--headless", "--program-dir", missing}, 1, "", "does not exist"},
        {{"--headless", "--program-dir=" + missing}, 1, "", "does not exist"},
        {{"--program-dir", missing, "--control", "status"}, 1, "", "does not exist"},
        {{"--program-dir", dir.path(), "--control", "status"}, 1, "", "no driver answers"},
        {{"--program-dir", dir.path(), "--control", "fast", "--json"}, 2, "", "--json"},
    };
    for (const auto& c : cases) {
        // `RunKalmar1` kills a run that outlasts 20 s and returns it with `exitCode` still -1, so
        // a hang fails the exit-code check instead of blocking the loop.
        const ProcessRun r = RunKalmar1(c.args);
        // The joined argument list names the failing row in each message, since every row runs in
        // the same test.
        const std::string line = c.args.join(' ').toStdString();
        EXPECT_EQ(r.exitCode, c.exitCode) << line << "\n" << r.err;
        EXPECT_TRUE(Contains(r.out, c.out)) << line << "\n" << r.out;
        EXPECT_TRUE(Contains(r.err, c.err)) << line << "\n" << r.err;
    }
    // Nothing was created for the missing folder.
    EXPECT_FALSE(fs::exists(missing.toStdString()));
}

TEST(CommandLine, ToolsTellTheSameVersion) {
    kalmar1::testing::EnsureQtApp();
    // `substr(8)` skips the eight characters of "kalmar1 ", leaving the version text and its line
    // end for the comparison.
    const std::string version = RunKalmar1({"--version"}).out.substr(8);
    for (const char* tool : {KALMAR1_SIM_EXE, KALMAR1_SUBMIT_EXE}) {
        QProcess p;
        p.start(tool, {"--version"});
        ASSERT_TRUE(p.waitForFinished(10000)) << tool;
        EXPECT_EQ(p.exitCode(), 0) << tool;
        const std::string out = p.readAllStandardOutput().toStdString();
        // Each tool's first word is its own name, so only the part after the first space is
        // compared; without a space, npos + 1 wraps to 0 and the whole output is compared.
        EXPECT_EQ(out.substr(out.find(' ') + 1), version) << tool;
    }
}

TEST(CommandLine, MissingDataFolder) {
    kalmar1::testing::EnsureQtApp();
    QTemporaryDir dir;
    const QString missing = dir.path() + "/nope";
    const ProcessRun r =
        RunKalmar1({"--headless", "--program-dir", dir.path(), "--data-dir", missing});
    EXPECT_NE(r.exitCode, 0);
    EXPECT_TRUE(Contains(r.err, (missing + " : DIR NON ESISTENTE").toStdString())) << r.err;
    // The settings file in the program folder is written at shut-down (see the signal test), so
    // its absence shows the driver ended before running at all.
    EXPECT_FALSE(fs::exists(dir.path().toStdString() + "/KMCHKSCO.TXT"));
}

// The window's lines that end before any window: no display to show it on, and a login's
// autostart for a user with no till set up. Neither touches the program folder.
TEST(CommandLine, WindowLinesThatEndAtOnce) {
    kalmar1::testing::EnsureQtApp();
    struct Case {
        const char* name;
        const char* platform;  // QT_QPA_PLATFORM, or none
        QStringList args;
        int exitCode;
        std::string err;
    };
    // The first row checks the whole message, prefix and line end included; the second only checks
    // that autostart gives the same refusal; the third shows that an autostart with no till ends
    // quietly with 0.
    const Case cases[] = {
        {"no display", nullptr, {}, 1, "kalmar1: no display: use --headless\n"},
        {"no display, autostart", nullptr, {"--autostart"}, 1, "no display: use --headless"},
        {"autostart, no till set up", "offscreen", {"--autostart"}, 0, ""},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        QProcessEnvironment env = testing::TestEnvironment();
        // Any display left from the test runner's own session would let the first two rows open a
        // window instead of ending.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(name);
        if (c.platform != nullptr) env.insert("QT_QPA_PLATFORM", c.platform);
        // The timeout is given explicitly only because the environment argument comes after it.
        const ProcessRun r =
            RunKalmar1(c.args + QStringList{"--program-dir", dir.path()}, 20000, env);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.name << "\n" << r.err;
        EXPECT_TRUE(Contains(r.err, c.err)) << c.name << "\n" << r.err;
        // `QDir::Hidden` is included so that even a dot-file written into the program folder fails
        // the row.
        EXPECT_TRUE(
            QDir(dir.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
            << c.name;
    }
}

// A user whom the driver's socket refuses is told why, not that no driver answers.
TEST(CommandLine, ControlRefusedToAnotherUserSaysSo) {
    // Root is needed for `setpriv` to switch to the user `nobody`; without both, the test is
    // skipped rather than failed.
    if (::geteuid() != 0 || QStandardPaths::findExecutable("setpriv").isEmpty()) {
        GTEST_SKIP() << "needs root and setpriv to ask as another user";
    }
    kalmar1::testing::EnsureQtApp();
    // Folders another user may pass through; the socket in them is the driver's user's alone.
    QTemporaryDir dir;
    // Owner full access and others read and search only, so `nobody` can walk to the socket path
    // but gets no more than the socket's own mode allows.
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                          QFile::ReadOther | QFile::ExeOther);
    const QString runtime = dir.path() + "/runtime";
    const QString program = dir.path() + "/program";
    for (const QString& d : {runtime, program}) {
        QDir().mkpath(d);
        QFile::setPermissions(d, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                     QFile::ReadOther | QFile::ExeOther);
    }
    QProcessEnvironment env = testing::TestEnvironment();
    // The runtime folder inside `dir` replaces the shared one, so the socket sits under the
    // permissions set above.
    env.insert("XDG_RUNTIME_DIR", runtime);
    QProcess driver;
    std::string err = StartDriver(driver, {"--program-dir", program, "--data-dir", program}, env);
    ASSERT_TRUE(Contains(err, "state: ready")) << err;

    QProcess client;
    client.setProcessEnvironment(env);
    // `--clear-groups` drops root's supplementary groups, so the client has neither the driver's
    // user nor any group membership when it connects.
    client.start("setpriv", {"--reuid=nobody", "--regid=nogroup", "--clear-groups", KALMAR1_EXE,
                             "--program-dir", program, "--control", "status"});
    ASSERT_TRUE(client.waitForFinished(20000));
    const std::string clientErr = client.readAllStandardError().toStdString();
    // Exit code 1 is the same as for "no driver answers"; only the message tells the two causes
    // apart.
    EXPECT_EQ(client.exitCode(), 1) << clientErr;
    EXPECT_TRUE(Contains(clientErr, "kalmar1: permission denied: add your user to group kalmar1"))
        << clientErr;
    driver.terminate();
    driver.waitForFinished(20000);
}

// SIGTERM and SIGINT alike: settings written, request files cleaned, the control socket
// removed, exit 0.
TEST(CommandLine, StopSignalsRunTheShutDown) {
    kalmar1::testing::EnsureQtApp();
    // Each signal gets fresh folders; `StationFolders` is scoped to one pass, so its temporary
    // folder is removed before the next signal.
    for (const int signal : {SIGTERM, SIGINT}) {
        const StationFolders folders;
        const std::string program = folders.program.toStdString();
        const std::string data = folders.data.toStdString();
        // A settings file that already exists must come back byte for byte after shut-down, line
        // end included.
        WriteWholeFile(program + "/KMCHKCOM.TXT", "0100\r\n");
        // A stale result file from before the start; the driver removes it while starting, which
        // the check after "state: ready" confirms.
        WriteWholeFile(data + "/SR_OUT.002", "old");

        // `RuntimeDir` is one folder for the whole test process, so sockets are counted relative
        // to a baseline instead of expected to be zero.
        const int socketsBefore = SocketsInRuntimeDir();
        QProcess p;
        std::string err =
            StartDriver(p, {"--program-dir", folders.program, "--data-dir=" + folders.data});
        ASSERT_TRUE(Contains(err, "state: ready")) << err;
        EXPECT_EQ(SocketsInRuntimeDir(), socketsBefore + 1);
        EXPECT_FALSE(fs::exists(data + "/SR_OUT.002"));
        ::kill(static_cast<pid_t>(p.processId()), signal);
        ASSERT_TRUE(p.waitForFinished(20000)) << signal;
        err += p.readAllStandardError().toStdString();
        // `NormalExit` with code 0 means the driver caught the signal and ended by itself; an
        // unhandled SIGTERM or SIGINT would give `CrashExit`.
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << signal;
        EXPECT_EQ(p.exitCode(), 0) << signal;
        EXPECT_TRUE(Contains(err, "state: stopped")) << err;
        EXPECT_EQ(ReadWholeFile(program + "/KMCHKCOM.TXT"), "0100\r\n") << signal;
        EXPECT_TRUE(fs::exists(program + "/KMCHKSCO.TXT")) << signal;
        EXPECT_EQ(ReadWholeFile(program + "/KMTIMER1.TXT"), "1\r\n") << signal;
        // Back to the baseline: the shut-down removed the socket the start had added.
        EXPECT_EQ(SocketsInRuntimeDir(), socketsBefore) << signal;
    }
}

TEST(CommandLine, SecondInstanceEndsAtOnce) {
    kalmar1::testing::EnsureQtApp();
    const StationFolders folders;
    const QString& program = folders.program;
    const QString& data = folders.data;
    QProcess first;
    const std::string err = StartDriver(first, {"--program-dir", program, "--data-dir", data});
    ASSERT_TRUE(Contains(err, "state: ready")) << err;

    // The second start with the same program folder touches nothing, even a request file.
    WriteWholeFile(data.toStdString() + "/SR_OUT.001", "kept");
    // A refused second instance still exits 0, so a service manager does not treat the duplicate
    // start as a failure.
    const ProcessRun second =
        RunKalmar1({"--headless", "--program-dir", program, "--data-dir", data});
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_TRUE(Contains(
        second.err, "a driver is already running for the program folder " + program.toStdString()))
        << second.err;
    // The file was written after the first driver's start, so its content being unchanged shows
    // the second start did no start-up cleaning.
    EXPECT_EQ(ReadWholeFile(data.toStdString() + "/SR_OUT.001"), "kept");

    // Another program folder runs beside it.
    QTemporaryDir other;
    QProcess third;
    const std::string err3 =
        StartDriver(third, {"--program-dir", other.path(), "--data-dir", other.path()});
    EXPECT_TRUE(Contains(err3, "state: ready")) << err3;
    // Both drivers are stopped explicitly; a `QProcess` still running when destroyed is killed
    // instead of shut down.
    third.terminate();
    first.terminate();
    third.waitForFinished(20000);
    first.waitForFinished(20000);
}

TEST(CommandLine, ControlOfARunningDriver) {
    kalmar1::testing::EnsureQtApp();
    const StationFolders folders;
    const QString& program = folders.program;
    const QString& data = folders.data;

    QProcess driver;
    const std::string err = StartDriver(driver, {"--program-dir", program, "--data-dir", data});
    ASSERT_TRUE(Contains(err, "state: ready")) << err;

    struct Row {
        QStringList command;
        int exitCode;
        std::string out, err;  // beginnings
    } rows[] = {
        {{"timer", "0.0001"}, 0, "interval 100 ms\n", ""},
        {{"timer", "75"}, 0, "interval 60000 ms\n", ""},
        {{"timer 75"}, 0, "interval 60000 ms\n", ""},
        {{"timer", "abc"}, 2, "", "timer takes a number"},
        {{"timer", "0"}, 2, "", "timer takes a number"},
        {{"timer", QString(400, '9')}, 2, "", "timer takes a number"},
        {{"timer"}, 2, "", "timer takes a number"},
        {{"test"}, 1, "", "refused"},
        {{"validate"}, 1, "", "IP non Valido\n"},
        {{"bogus"}, 2, "", "unknown command: bogus\n"},
        {{"fast", "now"}, 2, "", "fast takes no argument"},
        {{"status", "now"}, 2, "", "status takes no argument"},
        {{"fast"}, 0, "Notifica (Fast)\n", ""},
    };
    for (const auto& r : rows) {
        const QStringList args = QStringList{"--program-dir", program, "--control"} + r.command;
        const ProcessRun run = RunKalmar1(args);
        const std::string line = r.command.join(' ').toStdString();
        EXPECT_EQ(run.exitCode, r.exitCode) << line << "\n" << run.err;
        // Only the beginning of each output is compared: the first `r.out.size()` characters,
        // which for an empty expectation is always the empty string.
        EXPECT_EQ(run.out.substr(0, r.out.size()), r.out) << line;
        EXPECT_EQ(run.err.substr(0, r.err.size()), r.err) << line;
    }
    // The last accepted command was `timer 75`, capped to 60000 ms, and the file holds 60 for it.
    EXPECT_EQ(ReadWholeFile(program.toStdString() + "/KMTIMER1.TXT"), "60\r\n");
    // A run that was refused left the driver running, so a status query still gets an answer.
    const ProcessRun status = RunKalmar1({"--program-dir", program, "--control", "status"});
    EXPECT_TRUE(Contains(status.out, "COM 1: available")) << status.out;
    EXPECT_TRUE(Contains(status.out, "interval 60000 ms")) << status.out;
    driver.terminate();
    driver.waitForFinished(20000);
}

}  // namespace
}  // namespace kalmar1::app
