// Settings files edited while the driver runs: SIGHUP puts them in force between requests, and
// a file edited without SIGHUP is never overwritten by the driver's own values at its stop.

#include <gtest/gtest.h>

#include <signal.h>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <filesystem>

#include "app/Driver.h"
#include "app/RequestFiles.h"
#include "app/StationView.h"
#include "platform/Clock.h"
#include "platform/DataMutex.h"
#include "platform/EventPump.h"
#include "platform/MessageSink.h"
#include "tests/integration/app/DriverProcess.h"
#include "tests/support/DriverOnTempFolders.h"
#include "tests/support/NullDataMutex.h"
#include "tests/support/OptionsFile.h"
#include "tests/support/QtApp.h"
#include "tests/support/RecordingMessageSink.h"
#include "tests/support/ScriptedRegisterWork.h"

namespace kalmar1::app {
namespace {

namespace fs = std::filesystem;
using testing::ProcessRun;
using testing::ReadErrUntil;
using testing::RunKalmar1;
using testing::StartDriver;
using testing::StationFolders;

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// KMCHKSCO.TXT with a policy, a register address and port and a scan mode.
std::string OptionsFile(int policy, const std::string& address, int port, char mode) {
    return kalmar1::testing::OptionsFile({{"policy", std::to_string(policy)},
                                          {"address", address},
                                          {"port", std::to_string(port)},
                                          {"mode", std::string(1, mode)}});
}

QJsonObject Status(const QString& program) {
    const ProcessRun r = RunKalmar1({"--program-dir", program, "--control", "status", "--json"});
    return QJsonDocument::fromJson(QByteArray::fromStdString(r.out)).object();
}

void Stop(QProcess& driver, std::string& err) {
    driver.terminate();
    ASSERT_TRUE(driver.waitForFinished(20000));
    err += driver.readAllStandardError().toStdString();
    EXPECT_EQ(driver.exitCode(), 0) << err;
}

TEST(SettingsReload, SighupPutsTheEditedFilesInForce) {
    kalmar1::testing::EnsureQtApp();
    const StationFolders folders;
    const std::string program = folders.program.toStdString();
    WriteWholeFile(program + "/KMCHKSCO.TXT", OptionsFile(2, "127.0.0.1", 1, 'F'));
    QProcess driver;
    std::string err =
        StartDriver(driver, {"--program-dir", folders.program, "--data-dir", folders.data});
    ASSERT_TRUE(Contains(err, "state: ready")) << err;

    const std::string edited = OptionsFile(1, "127.0.0.2", 9100, 'S');
    WriteWholeFile(program + "/KMCHKSCO.TXT", edited);
    WriteWholeFile(program + "/KMTIMER1.TXT", "250\r\n");
    ::kill(static_cast<pid_t>(driver.processId()), SIGHUP);
    ReadErrUntil(driver, err, "settings: read again");
    EXPECT_TRUE(
        Contains(err, "info settings: read again from " + program +
                          ": register 127.0.0.2:9100, policy 1, slow mode, interval 250 ms"))
        << err;

    // The values in force, as the control socket tells them.
    const QJsonObject status = Status(folders.program);
    EXPECT_EQ(status["register"].toObject()["address"].toString(), "127.0.0.2");
    EXPECT_EQ(status["register"].toObject()["port"].toInt(), 9100);
    EXPECT_EQ(status["mode"].toString(), "slow");
    EXPECT_EQ(status["interval_ms"].toInt(), 250);
    EXPECT_EQ(status["policy"].toInt(), 1);
    const ProcessRun text = RunKalmar1({"--program-dir", folders.program, "--control", "status"});
    EXPECT_TRUE(Contains(text.out, "policy: 1 \"Chiudi scontrino se aperto e invia\"\n"))
        << text.out;

    // A reload is no stop: the driver still serves, and stops only when asked.
    EXPECT_EQ(driver.state(), QProcess::Running);
    Stop(driver, err);
    EXPECT_FALSE(Contains(err, "changed on disk")) << err;
    const std::string saved = ReadWholeFile(program + "/KMCHKSCO.TXT");
    EXPECT_TRUE(Contains(saved, "1\r\n1\r\n")) << saved;
    EXPECT_TRUE(Contains(saved, "127.0.0.2\r\n 1\r\n9100\r\n")) << saved;
}

// A reload asked for while a request runs waits for it: the request ends with the settings it
// started with, and the edited ones are in force right after it.
class SettingsReloadInProcess : public kalmar1::testing::DriverOnTempFolders {};

TEST_F(SettingsReloadInProcess, WaitsForTheRequestInProgress) {
    WriteWholeFile(program + "/KMCHKSCO.TXT", OptionsFile(2, "127.0.0.1", 23, 'F'));
    const std::unique_ptr<Driver> started = start();
    Driver& driver = *started;
    driver.settings().channelEnabled = {true, false, false, false};
    WriteWholeFile(data + "/SR_MATR.001", "x");

    std::vector<int> policiesInRun;
    kalmar1::testing::ScriptedRegisterWork work(driver);
    work.onRun = [&] {
        WriteWholeFile(program + "/KMCHKSCO.TXT", OptionsFile(0, "127.0.0.2", 9100, 'F'));
        driver.reloadSettings();
        // The loop turns inside the run; the reload must not slip in.
        pump.pause(200);
        policiesInRun.push_back(driver.settings().openReceiptPolicy);
        return RunResult::Completed;
    };
    WriteWholeFile(data + "/SR_DATI.001", "=T1\r\n");
    WriteWholeFile(data + "/SR_START.001", "x");
    driver.ScanAndRun();
    ASSERT_EQ(policiesInRun, std::vector<int>{2});
    pump.waitUntil([&] { return driver.settings().openReceiptPolicy == 0; }, 10000);
    EXPECT_EQ(driver.settings().openReceiptPolicy, 0);
    EXPECT_EQ(driver.settings().link.remoteIp, "127.0.0.2");
    EXPECT_EQ(driver.settings().link.remotePort, 9100);
}

// A file edited (or removed) while the driver runs, with no SIGHUP: the driver keeps it as it
// is at its stop and says so; the files nobody touched are written as before.
TEST(SettingsReload, StopNeverOverwritesAFileEditedOnDisk) {
    struct Case {
        const char* name;
        const char* file;
        const char* edit;  // nullptr: the file is removed
    };
    const Case cases[] = {
        {"channels", "KMCHKCOM.TXT", "0010\r\n"},
        {"options", "KMCHKSCO.TXT", "0\r\n1\r\n0\r\n0\r\n192.168.1.30\r\n 1\r\n9100\r\n"},
        {"VAT table", "KMVALIVA.txt", "4,10,22,5,0\r\n"},
        {"options removed", "KMCHKSCO.TXT", nullptr},
    };
    kalmar1::testing::EnsureQtApp();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const StationFolders folders;
        const std::string program = folders.program.toStdString();
        WriteWholeFile(program + "/KMCHKCOM.TXT", "1100\r\n");
        WriteWholeFile(program + "/KMCHKSCO.TXT", OptionsFile(2, "", 23, 'F'));
        WriteWholeFile(program + "/KMVALIVA.txt", "4,10,22,0,0\r\n");
        QProcess driver;
        std::string err =
            StartDriver(driver, {"--program-dir", folders.program, "--data-dir", folders.data});
        ASSERT_TRUE(Contains(err, "state: ready")) << err;

        const std::string path = program + "/" + c.file;
        if (c.edit != nullptr) {
            WriteWholeFile(path, c.edit);
        } else {
            fs::remove(path);
        }
        Stop(driver, err);
        if (c.edit != nullptr) {
            EXPECT_EQ(ReadWholeFile(path), c.edit);
        } else {
            EXPECT_FALSE(fs::exists(path));
        }
        EXPECT_TRUE(Contains(err, std::string("warning settings: ") + c.file +
                                      " changed on disk since the driver read it: the file is "
                                      "kept as it is"))
            << err;
        // The untouched files are written back as the driver holds them.
        for (const char* other : {"KMCHKCOM.TXT", "KMCHKSCO.TXT", "KMVALIVA.txt"}) {
            if (std::string(other) == c.file) continue;
            EXPECT_TRUE(fs::exists(program + "/" + other)) << other;
            EXPECT_FALSE(Contains(err, std::string(other) + " changed on disk")) << err;
        }
    }
}

}  // namespace
}  // namespace kalmar1::app
