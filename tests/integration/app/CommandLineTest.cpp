// The kalmar1 executable as a user starts it: arguments, a missing data folder, and a
// headless run stopped by SIGTERM.

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <filesystem>

#include "app/RequestFiles.h"
#include "tests/support/QtApp.h"

namespace kalmar1::app {
namespace {

namespace fs = std::filesystem;

struct ProcessRun {
    int exitCode = -1;
    std::string out, err;
};

// Each test process gets a data mutex of its own, so that parallel tests never meet.
QProcessEnvironment TestEnvironment() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KALMAR1_MUTEX_NAME", QString("/kalmar1-test-%1").arg(QCoreApplication::applicationPid()));
    env.insert("KALMAR1_TIME_SCALE", "0.01");
    return env;
}

ProcessRun RunKalmar1(const QStringList& args, int timeoutMs = 20000) {
    QProcess p;
    p.setProcessEnvironment(TestEnvironment());
    p.start(KALMAR1_EXE, args);
    ProcessRun r;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(5000);
        return r;
    }
    r.exitCode = p.exitCode();
    r.out = p.readAllStandardOutput().toStdString();
    r.err = p.readAllStandardError().toStdString();
    return r;
}

// A program folder and a data folder in a temporary folder of their own.
struct StationFolders {
    QTemporaryDir dir;
    QString program = dir.path() + "/p";
    QString data = dir.path() + "/d";
    StationFolders() {
        fs::create_directories(program.toStdString());
        fs::create_directories(data.toStdString());
    }
};

// Starts a headless driver and waits until it reports that it is ready; the stderr read so
// far is returned.
std::string StartDriver(QProcess& p, const QStringList& args) {
    p.setProcessEnvironment(TestEnvironment());
    p.start(KALMAR1_EXE, QStringList{"--headless"} + args);
    std::string err;
    if (!p.waitForStarted(10000)) return err;
    for (int i = 0; i < 200 && err.find("state: ready") == std::string::npos; ++i) {
        p.waitForReadyRead(100);
        err += p.readAllStandardError().toStdString();
    }
    return err;
}

TEST(CommandLine, VersionHelpAndBadArguments) {
    testing::EnsureQtApp();
    const ProcessRun v = RunKalmar1({"--version"});
    EXPECT_EQ(v.exitCode, 0);
    EXPECT_EQ(v.out.rfind("kalmar1 ", 0), 0u);
    const ProcessRun h = RunKalmar1({"--help"});
    EXPECT_EQ(h.exitCode, 0);
    EXPECT_NE(h.out.find("--data-dir"), std::string::npos);
    const ProcessRun bad = RunKalmar1({"--onda", "maybe"});
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_NE(bad.err.find("--onda"), std::string::npos);
}

TEST(CommandLine, MissingDataFolder) {
    testing::EnsureQtApp();
    QTemporaryDir dir;
    const QString missing = dir.path() + "/nope";
    const ProcessRun r = RunKalmar1({"--headless", "--program-dir", dir.path(), "--data-dir", missing});
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.err.find((missing + " : DIR NON ESISTENTE").toStdString()), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir.path().toStdString() + "/KMCHKSCO.TXT"));
}

TEST(CommandLine, SigtermRunsTheShutDown) {
    testing::EnsureQtApp();
    QTemporaryDir dir;
    const std::string program = dir.path().toStdString() + "/p";
    const std::string data = dir.path().toStdString() + "/d";
    fs::create_directories(program);
    fs::create_directories(data);
    WriteWholeFile(program + "/KMCHKCOM.TXT", "0100\r\n");
    WriteWholeFile(data + "/SR_OUT.002", "old");

    QProcess p;
    const std::string err = StartDriver(p, {"--program-dir", QString::fromStdString(program),
                                            "--data-dir", QString::fromStdString(data)});
    ASSERT_NE(err.find("state: ready"), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(data + "/SR_OUT.002"));
    ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(20000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
    EXPECT_EQ(ReadWholeFile(program + "/KMCHKCOM.TXT"), "0100\r\n");
    EXPECT_TRUE(fs::exists(program + "/KMCHKSCO.TXT"));
    EXPECT_EQ(ReadWholeFile(program + "/KMTIMER1.TXT"), "1\r\n");
}

TEST(CommandLine, SecondInstanceEndsAtOnce) {
    testing::EnsureQtApp();
    const StationFolders folders;
    const QString& program = folders.program;
    const QString& data = folders.data;
    QProcess first;
    const std::string err = StartDriver(first, {"--program-dir", program, "--data-dir", data});
    ASSERT_NE(err.find("state: ready"), std::string::npos) << err;

    // The second start with the same program folder touches nothing, even a request file.
    WriteWholeFile(data.toStdString() + "/SR_OUT.001", "kept");
    const ProcessRun second = RunKalmar1({"--headless", "--program-dir", program, "--data-dir", data});
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_TRUE(second.err.empty()) << second.err;
    EXPECT_EQ(ReadWholeFile(data.toStdString() + "/SR_OUT.001"), "kept");

    // Another program folder runs beside it.
    QTemporaryDir other;
    QProcess third;
    const std::string err3 =
        StartDriver(third, {"--program-dir", other.path(), "--data-dir", other.path()});
    EXPECT_NE(err3.find("state: ready"), std::string::npos) << err3;
    third.kill();
    first.kill();
    third.waitForFinished(5000);
    first.waitForFinished(5000);
}

TEST(CommandLine, ControlOfARunningDriver) {
    testing::EnsureQtApp();
    const StationFolders folders;
    const QString& program = folders.program;
    const QString& data = folders.data;

    // Without a driver nothing answers.
    const ProcessRun none = RunKalmar1({"--program-dir", program, "--control", "status"});
    EXPECT_EQ(none.exitCode, 1);

    QProcess driver;
    const std::string err = StartDriver(driver, {"--program-dir", program, "--data-dir", data});
    ASSERT_NE(err.find("state: ready"), std::string::npos) << err;

    struct Row {
        QStringList command;
        std::string reply;
    } rows[] = {
        {{"timer", "75"}, "interval 60000 ms\n"},
        {{"test"}, "refused\n"},
        {{"validate"}, "IP non Valido\n"},
        {{"bogus"}, "unknown command: bogus\n"},
    };
    for (const auto& r : rows) {
        const ProcessRun run = RunKalmar1(QStringList{"--program-dir", program, "--control"} + r.command);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.out.substr(0, r.reply.size()), r.reply) << r.command.join(" ").toStdString();
    }
    EXPECT_EQ(ReadWholeFile(program.toStdString() + "/KMTIMER1.TXT"), "60\r\n");
    const ProcessRun status = RunKalmar1({"--program-dir", program, "--control", "status"});
    EXPECT_NE(status.out.find("COM 1: available"), std::string::npos) << status.out;
    EXPECT_NE(status.out.find("interval 60000 ms"), std::string::npos) << status.out;
    driver.kill();
    driver.waitForFinished(5000);
}

}  // namespace
}  // namespace kalmar1::app
