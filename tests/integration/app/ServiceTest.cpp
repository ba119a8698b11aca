// The driver as a service: readiness and status through the service manager's notification
// socket, the log for an unreachable register and under the journal, the health status and
// the metrics file, against the virtual register over loopback.

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <filesystem>
#include <fstream>

#include "app/RequestFiles.h"
#include "tests/integration/app/DriverProcess.h"
#include "tests/support/OptionsFile.h"
#include "tests/support/QtApp.h"

namespace kalmar1::app {
namespace {

namespace fs = std::filesystem;
using testing::ProcessRun;
using testing::ReadErrUntil;
using testing::RunKalmar1;
using testing::StartDriver;
using testing::StationFolders;
using testing::TestEnvironment;

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// KMCHKSCO.TXT with the register's address and port, and the policy "Invia anche se aperto".
void WriteRegisterAddress(const QString& programDir, const std::string& address, int port) {
    WriteWholeFile(programDir.toStdString() + "/KMCHKSCO.TXT",
                   kalmar1::testing::OptionsFile(
                       {{"policy", "0"}, {"address", address}, {"port", std::to_string(port)}}));
}

// A loopback port on which nothing listens.
int ClosedPort() {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    const int port = server.serverPort();
    server.close();
    return port;
}

// A datagram socket standing for the service manager's notification socket.
class NotifySocket {
public:
    explicit NotifySocket(const QString& path) : path_(path.toStdString()) {
        fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path_.c_str());
        bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    ~NotifySocket() { ::close(fd_); }
    bool bound() const { return bound_; }

    // The messages received until one contains `text`, or about `timeoutMs` have passed.
    std::string receiveUntil(const std::string& text, int timeoutMs = 20000) {
        for (int waited = 0; waited < timeoutMs && !Contains(received_, text); waited += 100) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            char buf[4096];
            const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n > 0) received_ += std::string(buf, static_cast<std::size_t>(n)) + "\n--\n";
        }
        return received_;
    }

private:
    std::string path_;
    int fd_ = -1;
    bool bound_ = false;
    std::string received_;
};

// `kalmar1 --control status --json`, asked until `done` holds for its answer or about ten
// seconds have passed.
ProcessRun StatusUntil(const QString& program, const std::function<bool(const ProcessRun&)>& done) {
    ProcessRun r;
    for (int i = 0; i < 100; ++i) {
        r = RunKalmar1({"--program-dir", program, "--control", "status", "--json"});
        if (done(r)) break;
        QThread::msleep(100);
    }
    return r;
}

QJsonObject Json(const ProcessRun& r) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(r.out)).object();
}

TEST(Service, NotifySocketReceivesReadyStatusAndStopping) {
    kalmar1::testing::EnsureQtApp();
    const StationFolders folders;
    NotifySocket notify(folders.dir.path() + "/notify");
    ASSERT_TRUE(notify.bound());
    QProcessEnvironment env = TestEnvironment();
    env.insert("NOTIFY_SOCKET", folders.dir.path() + "/notify");
    QProcess driver;
    const std::string err =
        StartDriver(driver, {"--program-dir", folders.program, "--data-dir", folders.data}, env);
    ASSERT_TRUE(Contains(err, "state: ready")) << err;
    const std::string got = notify.receiveUntil("READY=1");
    EXPECT_TRUE(Contains(got, "READY=1\nSTATUS=ready, no register address set")) << got;
    driver.terminate();
    EXPECT_TRUE(Contains(notify.receiveUntil("STOPPING=1"), "STOPPING=1"));
    ASSERT_TRUE(driver.waitForFinished(20000));
    EXPECT_EQ(driver.exitCode(), 0);
}

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The watchdog is kept only where the service manager asks for it, for this process.
TEST(Service, WatchdogPingsOnlyWhenAskedForThisProcess) {
    struct Case {
        const char* name;
        const char* usec;  // WATCHDOG_USEC, or none
        const char* pid;   // WATCHDOG_PID, or none
        bool pings;
    };
    const Case cases[] = {
        {"asked", "400000", nullptr, true},
        {"not asked", nullptr, nullptr, false},
        {"asked of another process", "400000", "1", false},
        {"interval zero", "0", nullptr, false},
    };
    kalmar1::testing::EnsureQtApp();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const StationFolders folders;
        NotifySocket notify(folders.dir.path() + "/notify");
        ASSERT_TRUE(notify.bound());
        QProcessEnvironment env = TestEnvironment();
        env.insert("NOTIFY_SOCKET", folders.dir.path() + "/notify");
        if (c.usec) env.insert("WATCHDOG_USEC", c.usec);
        if (c.pid) env.insert("WATCHDOG_PID", c.pid);
        QProcess driver;
        const std::string err = StartDriver(
            driver, {"--program-dir", folders.program, "--data-dir", folders.data}, env);
        ASSERT_TRUE(Contains(err, "state: ready")) << err;
        // Pings come every 200 ms when asked for; a few seconds give room for several.
        std::string got = notify.receiveUntil("READY=1");
        for (int i = 0; i < 30 && Count(got, "WATCHDOG=1") < 3; ++i) {
            got = notify.receiveUntil("never", 100);
        }
        if (c.pings) {
            EXPECT_GE(Count(got, "WATCHDOG=1"), 3u) << got;
        } else {
            EXPECT_EQ(Count(got, "WATCHDOG=1"), 0u) << got;
        }
        driver.terminate();
        ASSERT_TRUE(driver.waitForFinished(20000));
    }
}

TEST(Service, UnreachableRegisterIsLoggedAndUnhealthy) {
    kalmar1::testing::EnsureQtApp();
    const StationFolders folders;
    const int port = ClosedPort();
    WriteRegisterAddress(folders.program, "127.0.0.1", port);
    NotifySocket notify(folders.dir.path() + "/notify");
    QProcessEnvironment env = TestEnvironment();
    env.insert("NOTIFY_SOCKET", folders.dir.path() + "/notify");
    QProcess driver;
    std::string err =
        StartDriver(driver, {"--program-dir", folders.program, "--data-dir", folders.data}, env);
    ASSERT_TRUE(Contains(err, "state: ready")) << err;
    ReadErrUntil(driver, err, "register not identified");

    // The log names the address, the port and the cause, at warning level.
    const std::string target = "127.0.0.1:" + std::to_string(port);
    const QRegularExpression linkLine("warning link: register " +
                                      QRegularExpression::escape(QString::fromStdString(target)) +
                                      ": connection refused");
    EXPECT_TRUE(linkLine.match(QString::fromStdString(err)).hasMatch()) << err;
    EXPECT_TRUE(Contains(err, "warning identification: COM 1: register not identified: register " +
                                  target + ": connection refused"))
        << err;
    EXPECT_TRUE(
        Contains(notify.receiveUntil("register unreachable"), "STATUS=register unreachable"));

    // Past the identification's time-out the health check fails.
    const ProcessRun status =
        StatusUntil(folders.program, [](const ProcessRun& r) { return r.exitCode == 1; });
    EXPECT_EQ(status.exitCode, 1) << status.out << status.err;
    const QJsonObject o = Json(status);
    EXPECT_FALSE(o["healthy"].toBool());
    EXPECT_TRUE(o["reason"].toString().startsWith("no register identified within")) << status.out;
    EXPECT_FALSE(o["register"].toObject()["link_up"].toBool());
    EXPECT_EQ(o["register"].toObject()["port"].toInt(), port);
    EXPECT_TRUE(o["last_error"].toObject()["text"].toString().contains("connection refused"))
        << status.out;

    // The same failure at every attempt is not repeated in the log.
    ReadErrUntil(driver, err, "never", 1500);
    std::size_t refusals = 0;
    for (auto it = linkLine.globalMatch(QString::fromStdString(err)); it.hasNext(); it.next())
        ++refusals;
    EXPECT_EQ(refusals, 1u) << err;
    driver.terminate();
    driver.waitForFinished(20000);
}

TEST(Service, StartWarnings) {
    kalmar1::testing::EnsureQtApp();
    const StationFolders folders;
    QProcess driver;
    std::string err =
        StartDriver(driver, {"--program-dir", folders.program, "--data-dir", folders.data});
    ASSERT_TRUE(Contains(err, "state: ready")) << err;
    EXPECT_TRUE(Contains(err, "warning link: no register address is set")) << err;

    // A request signal made as a folder is no request: it is said once.
    fs::create_directory(folders.data.toStdString() + "/SR_START.001");
    ReadErrUntil(driver, err, "SR_START.001 in the data folder is a folder");
    EXPECT_TRUE(Contains(err, "warning request: SR_START.001 in the data folder is a folder"))
        << err;
    driver.terminate();
    driver.waitForFinished(20000);
}

// Under the journal every line carries its priority and no time stamp of its own.
TEST(Service, JournalLines) {
    kalmar1::testing::EnsureQtApp();
    const StationFolders folders;
    QProcess driver;
    driver.setProcessEnvironment(TestEnvironment());
    // The journal's variable names the stream that standard error is, as systemd sets it.
    driver.start(
        "/bin/sh",
        {"-c", "JOURNAL_STREAM=$(stat -L -c %d:%i /proc/self/fd/2) exec \"$0\" \"$@\"", KALMAR1_EXE,
         "--headless", "--program-dir", folders.program, "--data-dir", folders.data});
    std::string err;
    ReadErrUntil(driver, err, "state: ready");
    driver.terminate();
    ASSERT_TRUE(driver.waitForFinished(20000));
    err += driver.readAllStandardError().toStdString();
    ASSERT_TRUE(Contains(err, "<6>state: ready\n")) << err;
    EXPECT_TRUE(Contains(err, "<4>link: no register address is set")) << err;
    const QRegularExpression journalLine(R"(^<[3467]>[a-z ]+: )");
    for (const QString& line : QString::fromStdString(err).split('\n', Qt::SkipEmptyParts)) {
        EXPECT_TRUE(journalLine.match(line).hasMatch()) << line.toStdString();
    }
}

// A receipt against the virtual register: the status is healthy and the metrics file counts
// the receipt.
TEST(Service, HealthyDriverCountsItsReceipts) {
    kalmar1::testing::EnsureQtApp();
    const StationFolders folders;
    QProcess sim;
    sim.setProcessEnvironment(TestEnvironment());
    sim.start(KALMAR1_SIM_EXE, {"--port", "0"});
    ASSERT_TRUE(sim.waitForReadyRead(10000));
    const QString listening = QString::fromUtf8(sim.readAllStandardOutput());
    const int port = listening.section(':', -1).trimmed().toInt();
    ASSERT_GT(port, 0) << listening.toStdString();
    WriteRegisterAddress(folders.program, "127.0.0.1", port);

    const QString metrics = folders.dir.path() + "/metrics/kalmar1.prom";
    QDir().mkpath(folders.dir.path() + "/metrics");
    QProcess driver;
    std::string err = StartDriver(driver, {"--program-dir", folders.program, "--data-dir",
                                           folders.data, "--metrics-file", metrics});
    ASSERT_TRUE(Contains(err, "state: ready")) << err;
    ReadErrUntil(driver, err, "register identified");
    ASSERT_TRUE(
        Contains(err, "info identification: COM 1: register identified, serial 96MP1013579"))
        << err;

    const std::string data = folders.data.toStdString();
    WriteWholeFile(data + "/SR_DATI.001", "=R1/$100\r\n=T1\r\n");
    WriteWholeFile(data + "/SR_START.001", "1");
    ReadErrUntil(driver, err, "run: COM 1: request done");
    ASSERT_TRUE(fs::exists(data + "/FINESCO.001")) << err;
    // One info line tells the request: channel, result, the register's document, duration.
    // What the window would show stays out of the log unless KALMAR1_DEBUG asks for it.
    ReadErrUntil(driver, err, " ms\n");
    EXPECT_TRUE(QString::fromStdString(err).contains(QRegularExpression(
        R"(info run: COM 1: request done, result 0, document [^, ]+, \d+ ms\n)")))
        << err;
    EXPECT_FALSE(Contains(err, "status: ")) << err;
    EXPECT_FALSE(Contains(err, "Kalmar1 in esecuzione")) << err;

    const ProcessRun status = StatusUntil(folders.program, [](const ProcessRun& r) {
        return r.exitCode == 0 &&
               Json(r)["receipts"].toArray().at(0).toObject()["completed"].toInt() == 1;
    });
    EXPECT_EQ(status.exitCode, 0) << status.out << status.err;
    const QJsonObject o = Json(status);
    EXPECT_TRUE(o["healthy"].toBool()) << status.out;
    EXPECT_TRUE(o["register"].toObject()["link_up"].toBool());
    EXPECT_EQ(o["register"].toObject()["serial"].toString(), "96MP1013579");
    EXPECT_EQ(o["register"].toObject()["identified_channel"].toInt(), 1);
    EXPECT_TRUE(o["last_error"].isNull());

    // Written after the run; only the file itself is left in its folder.
    QFile file(metrics);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.contains(QRegularExpression(
        R"(^kalmar1_receipts_total\{program_dir="[^"]*",channel="1",result="completed"\} 1$)",
        QRegularExpression::MultilineOption)))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QRegularExpression(R"(^kalmar1_healthy\{[^}]*\} 1$)",
                                                 QRegularExpression::MultilineOption)));
    EXPECT_EQ(QDir(folders.dir.path() + "/metrics").entryList(QDir::Files | QDir::Hidden).size(),
              1);

    // A stopped driver's last figures say so, for a collector that goes on reading the file.
    driver.terminate();
    ASSERT_TRUE(driver.waitForFinished(20000));
    QFile after(metrics);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    const QString last = QString::fromUtf8(after.readAll());
    EXPECT_TRUE(last.contains(
        QRegularExpression(R"(^kalmar1_healthy\{[^}]*\} 0$)", QRegularExpression::MultilineOption)))
        << last.toStdString();
    sim.kill();
    sim.waitForFinished(5000);
}

// Folder names are the file system's UTF-8: the log, the status and the metrics show them as
// they are, never read as Windows-1252 a second time.
TEST(Service, Utf8FolderNamesStayAsTheyAre) {
    kalmar1::testing::EnsureQtApp();
    QTemporaryDir dir;
    const QString program = dir.path() + QString::fromUtf8("/caff\xC3\xA8");
    const QString data = dir.path() + QString::fromUtf8("/d\xE2\x82\xAC");
    QDir().mkpath(program);
    QDir().mkpath(data);
    const QString metrics = dir.path() + "/kalmar1.prom";
    QProcess driver;
    std::string err = StartDriver(
        driver, {"--program-dir", program, "--data-dir", data, "--metrics-file", metrics});
    ASSERT_TRUE(Contains(err, "state: ready")) << err;
    EXPECT_TRUE(Contains(
        err, "program folder " + program.toStdString() + ", data folder " + data.toStdString()))
        << err;
    const ProcessRun status =
        RunKalmar1({"--program-dir", program, "--control", "status", "--json"});
    EXPECT_EQ(Json(status)["program_dir"].toString(), program) << status.out;
    EXPECT_EQ(Json(status)["data_dir"].toString(), data) << status.out;
    QFile file(metrics);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.contains("program_dir=\"" + program + "\"")) << text.toStdString();
    driver.terminate();
    driver.waitForFinished(20000);
}

// The virtual register as a process on a free loopback port; 0 when it did not start.
int StartSim(QProcess& sim) {
    sim.setProcessEnvironment(TestEnvironment());
    sim.start(KALMAR1_SIM_EXE, {"--port", "0"});
    if (!sim.waitForReadyRead(10000)) return 0;
    return QString::fromUtf8(sim.readAllStandardOutput()).section(':', -1).trimmed().toInt();
}

std::size_t Occurrences(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Requests the driver does not serve are not silent. One whose SR_DATI is missing ends with
// E506, logged and counted as failed. One on a channel that the identification switched off is
// never served and gets no host file, but the log tells of it once per request, and the status
// asks for attention while it waits, without failing the health check.
TEST(Service, UnservedRequestsAreVisible) {
    kalmar1::testing::EnsureQtApp();
    const StationFolders folders;
    QProcess sim;
    const int port = StartSim(sim);
    ASSERT_GT(port, 0);
    WriteRegisterAddress(folders.program, "127.0.0.1", port);
    QProcess driver;
    std::string err =
        StartDriver(driver, {"--program-dir", folders.program, "--data-dir", folders.data});
    ASSERT_TRUE(Contains(err, "state: ready")) << err;
    ReadErrUntil(driver, err, "register identified");
    const std::string data = folders.data.toStdString();

    // SR_START before its SR_DATI.
    WriteWholeFile(data + "/SR_START.001", "1");
    ReadErrUntil(driver, err, "came before");
    EXPECT_TRUE(Contains(err,
                         "error run: COM 1: request failed: E506: Trasmissione non avvenuta: file "
                         "di input non presente (SR_START.001 came before its SR_DATI.001"))
        << err;
    EXPECT_EQ(ReadWholeFile(data + "/SR_ERR.001"),
              "E506: Trasmissione non avvenuta: file di input non presente\r\n");
    ProcessRun status = StatusUntil(folders.program, [](const ProcessRun& r) {
        return Json(r)["receipts"].toArray().at(0).toObject()["failed"].toInt() == 1;
    });
    EXPECT_EQ(Json(status)["receipts"].toArray().at(0).toObject()["failed"].toInt(), 1)
        << status.out;
    EXPECT_TRUE(Json(status)["last_error"].toObject()["text"].toString().contains("E506"))
        << status.out;

    // A request on COM 2, which the identification of COM 1 switched off.
    const std::string start2 = data + "/SR_START.002";
    const std::string told = "waits on COM 2, which is switched off";
    WriteWholeFile(data + "/SR_DATI.002", "=R1/$100\r\n=T1\r\n");
    WriteWholeFile(start2, "1");
    ReadErrUntil(driver, err, told);
    EXPECT_TRUE(Contains(err,
                         "warning request: a request (SR_START.002) waits on COM 2, which is "
                         "switched off: the register is bound to COM 1"))
        << err;
    const auto attention = [](const ProcessRun& r) { return Json(r)["attention"].toArray(); };
    status =
        StatusUntil(folders.program, [&](const ProcessRun& r) { return !attention(r).isEmpty(); });
    EXPECT_EQ(status.exitCode, 0) << status.out;
    EXPECT_TRUE(Json(status)["healthy"].toBool());
    EXPECT_EQ(Json(status)["health"].toString(), "attention");
    ASSERT_EQ(attention(status).size(), 1) << status.out;
    EXPECT_EQ(attention(status).at(0).toObject()["key"].toString(), "channel-2-off");
    const ProcessRun text = RunKalmar1({"--program-dir", folders.program, "--control", "status"});
    EXPECT_EQ(text.exitCode, 0);
    EXPECT_TRUE(Contains(text.out, "health: attention, a request (SR_START.002)")) << text.out;

    // Written to again, it is the same request: not told twice. No host file is written.
    { std::ofstream(start2, std::ios::app) << "2"; }
    ReadErrUntil(driver, err, "never", 500);
    EXPECT_EQ(Occurrences(err, told), 1u) << err;
    EXPECT_FALSE(fs::exists(data + "/SR_ERR.002"));
    EXPECT_FALSE(fs::exists(data + "/FINESCO.002"));
    EXPECT_TRUE(fs::exists(start2));

    // Gone: the attention goes with it. A new request is told again.
    fs::remove(start2);
    status =
        StatusUntil(folders.program, [&](const ProcessRun& r) { return attention(r).isEmpty(); });
    EXPECT_EQ(Json(status)["health"].toString(), "ok") << status.out;
    WriteWholeFile(start2, "1");
    for (int i = 0; i < 100 && Occurrences(err, told) < 2; ++i)
        ReadErrUntil(driver, err, "never", 100);
    EXPECT_EQ(Occurrences(err, told), 2u) << err;

    driver.terminate();
    driver.waitForFinished(20000);
    sim.kill();
    sim.waitForFinished(5000);
}

}  // namespace
}  // namespace kalmar1::app
