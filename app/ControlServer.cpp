#include "app/ControlServer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalSocket>
#include <sstream>

#include "app/Driver.h"

namespace kalmar1::app {

namespace {

std::string Trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

std::string Status(const Driver& d) {
    const Settings& s = d.settings();
    const RunState& r = d.run();
    std::ostringstream out;
    out << "data folder: " << d.dataFolder() << "\n";
    for (int n = 1; n <= kChannelCount; ++n) {
        const auto i = static_cast<std::size_t>(n - 1);
        out << "COM " << n << ": " << (s.channelEnabled[i] ? "available" : "not available")
            << (r.notYetIdentified[i] ? "" : ", identified") << "\n";
    }
    out << "mode: " << (s.fastMode ? "Notifica (Fast)" : "Timer    (Slow)") << ", interval "
        << d.pollingTimerIntervalMs() << " ms\n";
    out << "run in progress: " << (r.runInProgress ? "yes" : "no") << "\n";
    out << "serial: " << r.shownSerial << "\n";
    out << "keep-alive count: " << r.keepAliveCount << "\n";
    return out.str();
}

}  // namespace

std::string ControlSocketName(const std::string& programDir) {
    const QByteArray path = QDir(QString::fromStdString(programDir)).absolutePath().toUtf8();
    const QByteArray hash = QCryptographicHash::hash(path, QCryptographicHash::Sha1).toHex().left(16);
    return "kalmar1-" + hash.toStdString();
}

std::string HandleControlCommand(Driver& driver, const std::string& command) {
    const std::string line = Trim(command);
    const std::string verb = line.substr(0, line.find(' '));
    const std::string arg = line.size() > verb.size() ? Trim(line.substr(verb.size())) : "";
    if (verb == "status") return Status(driver);
    if (verb == "test") return driver.CMBFile_Click() ? "test request written\n" : "refused\n";
    if (verb == "timer") {
        driver.cmdChgTimer_Click(arg);
        return "interval " + std::to_string(driver.pollingTimerIntervalMs()) + " ms\n";
    }
    if (verb == "fast") {
        driver.OptionFAST_Click();
        return "Notifica (Fast)\n";
    }
    if (verb == "slow") {
        driver.OptionSLOW_Click();
        return "Timer    (Slow)\n";
    }
    if (verb == "reset") {
        driver.cmdResetConn_Click();
        return "connection reset\n";
    }
    if (verb == "validate") return driver.cmdValidateIP_Click() ? "IP OK\n" : "IP non Valido\n";
    return "unknown command: " + line + "\n"
           "commands: status, test, timer VALUE, fast, slow, reset, validate\n";
}

bool ControlServer::listen(const std::string& programDir) {
    const QString name = QString::fromStdString(ControlSocketName(programDir));
    // The instance lock guarantees no other driver of this folder; a socket left by a driver
    // that died is stale.
    QLocalServer::removeServer(name);
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&server_, &QLocalServer::newConnection, this, &ControlServer::onConnection);
    return server_.listen(name);
}

void ControlServer::onConnection() {
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine()) return;
            const std::string command = socket->readLine(4096).toStdString();
            const std::string reply = HandleControlCommand(driver_, command);
            socket->write(reply.data(), static_cast<qint64>(reply.size()));
            socket->disconnectFromServer();
        });
    }
}

bool SendControlCommand(const std::string& programDir, const std::string& command,
                        std::string& reply) {
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(ControlSocketName(programDir)));
    if (!socket.waitForConnected(5000)) return false;
    const std::string line = command + "\n";
    socket.write(line.data(), static_cast<qint64>(line.size()));
    // A reset takes a few seconds; the driver closes the connection when it has answered.
    QByteArray answer;
    while (socket.state() == QLocalSocket::ConnectedState && socket.waitForReadyRead(60000)) {
        answer += socket.readAll();
    }
    answer += socket.readAll();
    reply = answer.toStdString();
    return !reply.empty();
}

}  // namespace kalmar1::app
