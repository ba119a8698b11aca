/*
 * Runs the control socket of a driver and the client that talks to it. The socket's name is a hash
 * of the absolute program folder, placed in the first usable of three folders. A client tries the
 * same folders in the same order and so finds the driver of a given program folder. Each
 * connection carries one command line: the server hands it to HandleControlCommand, writes back a
 * head line of exit code and stream followed by the text, and disconnects. SendControlCommand
 * reads until that disconnect and splits the head off again.
 */
#include "app/ControlServer.h"

#include <sys/stat.h>
#include <unistd.h>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <cstdlib>

#include "app/Driver.h"
#include "app/Settings.h"
#include "protocol/Numbers.h"

namespace kalmar1::app {

namespace {

constexpr const char* kServiceRuntimeDir = "/run/kalmar1";
constexpr const char* kCommands =
    "commands: status [--json], test, timer VALUE, fast, slow, reset, validate";

// Cuts spaces, tabs and line ends from both ends, so "  timer 5\r\n" gives "timer 5"; a string of
// only blanks gives empty.
std::string Trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// Done replies go to standard output with code 0; Refused (1) and NotUnderstood (2) set toStderr.
ControlReply Done(std::string text) {
    return {0, std::move(text), false};
}
ControlReply Refused(std::string text) {
    return {1, std::move(text), true};
}
ControlReply NotUnderstood(std::string text) {
    return {2, std::move(text), true};
}

// access() checks write and search rights, and the driver needs both to create its socket file in
// the folder.
bool WritableFolder(const std::string& path) {
    return !path.empty() && QFileInfo(QString::fromStdString(path)).isDir() &&
           ::access(path.c_str(), W_OK | X_OK) == 0;
}

// Only a folder that this user owns and nobody else may enter is used as the private one.
bool PrivateFolderUsable(const std::string& path) {
    // lstat does not follow a symbolic link at the path, so a link fails the directory test. The
    // mask 077 demands no group or other permission bits at all.
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

}  // namespace

SocketFolders SocketFolders::OfThisProcess() {
    SocketFolders f;
    // Without XDG_RUNTIME_DIR the user folder stays empty, which both WritableFolder and
    // ControlSocketFolders pass over. The private folder is the temporary path plus "/kalmar1-"
    // and the real uid, such as kalmar1-1000 for uid 1000.
    if (const char* xdg = std::getenv("XDG_RUNTIME_DIR")) f.user = xdg;
    f.service = kServiceRuntimeDir;
    f.own = QDir::tempPath().toStdString() + "/kalmar1-" + std::to_string(::getuid());
    return f;
}

std::string ChooseSocketFolder(const SocketFolders& f, std::string& error) {
    if (WritableFolder(f.user)) return f.user;
    if (WritableFolder(f.service)) return f.service;
    ::mkdir(f.own.c_str(), 0700);
    if (PrivateFolderUsable(f.own)) return f.own;
    error = f.own + " is not a private folder of this user (mode 0700, owned by the user)";
    return {};
}

std::vector<std::string> ControlSocketFolders(const SocketFolders& f) {
    std::vector<std::string> folders;
    // The client only needs these folders to exist, not to be writable, because it connects to a
    // socket that is already there. It tries them in the order ChooseSocketFolder does.
    for (const std::string* dir : {&f.user, &f.service}) {
        if (!dir->empty() && QFileInfo(QString::fromStdString(*dir)).isDir())
            folders.push_back(*dir);
    }
    if (PrivateFolderUsable(f.own)) folders.push_back(f.own);
    return folders;
}

std::string ControlSocketPath(const std::string& folder, const std::string& programDir) {
    // A relative program folder is made absolute against the working folder first. Only the first
    // 16 hex digits of the SHA-1 are kept, so the socket name has a fixed length however long the
    // program folder's path is.
    const QByteArray path = QDir(QString::fromStdString(programDir)).absolutePath().toUtf8();
    const QByteArray hash =
        QCryptographicHash::hash(path, QCryptographicHash::Sha1).toHex().left(16);
    return folder + "/kalmar1-" + hash.toStdString() + ".sock";
}

ControlReply HandleControlCommand(Driver& driver, const StatusProvider& status,
                                  const std::string& command) {
    const std::string line = Trim(command);
    // The verb runs up to the first space and the argument is the trimmed rest, so "status
    // --json" splits into "status" and "--json". With no space, the whole line is the verb.
    const std::string verb = line.substr(0, line.find(' '));
    const std::string arg = line.size() > verb.size() ? Trim(line.substr(verb.size())) : "";
    const bool noArgument = arg.empty();
    // Builds the exit-code-2 reply that the argument-less verbs use when an argument is given.
    auto extra = [&] { return NotUnderstood(verb + " takes no argument: " + arg + "\n"); };
    if (verb == "status") {
        // status takes nothing or --json. The provider's reply, including its exit code for
        // health, is passed back as it is.
        if (arg != "" && arg != "--json") return extra();
        return status(arg == "--json");
    }
    if (verb == "test") {
        if (!noArgument) return extra();
        return driver.requestTestReceipt()
                   ? Done("test request written\n")
                   : Refused("refused: no identified channel, or a test is running\n");
    }
    if (verb == "timer") {
        // A plain number that the timer field would store; the interval rule is the field's.
        if (!protocol::IsPlainNumber(arg) || !EnteredTimerValue(arg).store) {
            return NotUnderstood(
                "timer takes a number: seconds up to 60, or milliseconds from 100 "
                "to 60000 (\"Valore non ammesso\": " +
                arg + ")\n");
        }
        // The window refuses a new interval during a run, and so does the command.
        if (driver.runInProgress()) return Refused("Connessione in corso, valore non accettato\n");
        // changePollInterval repeats the run check itself. The reply reads the interval back from
        // the driver in milliseconds instead of echoing the argument.
        driver.changePollInterval(arg);
        return Done("interval " + std::to_string(driver.pollingTimerIntervalMs()) + " ms\n");
    }
    if (verb == "fast" || verb == "slow") {
        if (!noArgument) return extra();
        if (verb == "fast") {
            driver.useFastMode();
            return Done("Notifica (Fast)\n");
        }
        driver.useSlowMode();
        return Done("Timer    (Slow)\n");
    }
    if (verb == "reset") {
        if (!noArgument) return extra();
        driver.resetConnection();
        return Done("connection reset\n");
    }
    if (verb == "validate") {
        if (!noArgument) return extra();
        return driver.validateIp() ? Done("IP OK\n") : Refused("IP non Valido\n");
    }
    // The reply repeats the line as received and lists the known commands.
    return NotUnderstood("unknown command: " + line + "\n" + kCommands + "\n");
}

// The steps run in this order: choose the folder, remove any stale socket, set the access options,
// then listen, because the options apply only to a listen that comes after them.
bool ControlServer::listen(const std::string& programDir, std::string& error) {
    const SocketFolders folders = SocketFolders::OfThisProcess();
    const std::string folder = ChooseSocketFolder(folders, error);
    if (folder.empty()) return false;
    const QString name = QString::fromStdString(ControlSocketPath(folder, programDir));
    // The instance lock guarantees no other driver of this folder; a socket left by a driver
    // that was killed is stale.
    QLocalServer::removeServer(name);
    // In the service's folder the group may connect too: its members write the requests
    // already, and the socket takes the folder's group.
    server_.setSocketOptions(folder == folders.service
                                 ? QLocalServer::UserAccessOption | QLocalServer::GroupAccessOption
                                 : QLocalServer::UserAccessOption);
    // UniqueConnection keeps a second listen, after a close, from connecting onConnection twice.
    connect(&server_, &QLocalServer::newConnection, this, &ControlServer::onConnection,
            Qt::UniqueConnection);
    if (!server_.listen(name)) {
        error = name.toStdString() + ": " + server_.errorString().toStdString();
        return false;
    }
    return true;
}

void ControlServer::close() {
    // Closing removes the socket's file.
    if (server_.isListening()) server_.close();
}

void ControlServer::onConnection() {
    // Drains every pending connection, since one newConnection signal can stand for several
    // clients.
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // readyRead may fire before the whole line has arrived; without a full line the
            // handler returns and waits for the next signal. At most 4096 bytes of the line are
            // read.
            if (!socket->canReadLine()) return;
            const std::string command = socket->readLine(4096).toStdString();
            const ControlReply reply = HandleControlCommand(driver_, status_, command);
            // The answer's first line carries the exit code and the stream of the text.
            const std::string out = std::to_string(reply.exitCode) +
                                    (reply.toStderr ? " err\n" : " out\n") + reply.text;
            // The written answer is the head then the text; for example, a refused test gives "1
            // err" on the first line and the refusal on the next.
            socket->write(out.data(), static_cast<qint64>(out.size()));
            // The disconnect marks the end of the answer for the client, and the disconnected
            // signal then deletes the socket.
            socket->disconnectFromServer();
        });
    }
}

bool SendControlCommand(const std::string& programDir, const std::string& command,
                        ControlReply& reply, bool* denied) {
    // denied is cleared first, so a false return without an access error leaves it false.
    if (denied != nullptr) *denied = false;
    for (const std::string& folder : ControlSocketFolders(SocketFolders::OfThisProcess())) {
        const QString name = QString::fromStdString(ControlSocketPath(folder, programDir));
        // A folder without this program folder's socket file is skipped, so an absent driver costs
        // no connection wait there.
        if (!QFileInfo::exists(name)) continue;
        QLocalSocket socket;
        socket.connectToServer(name);
        // A permission refusal sets denied, but the next folder is still tried, and a driver that
        // answers there is used.
        if (!socket.waitForConnected(5000)) {
            if (denied != nullptr && socket.error() == QLocalSocket::SocketAccessError)
                *denied = true;
            continue;
        }
        const std::string line = command + "\n";
        socket.write(line.data(), static_cast<qint64>(line.size()));
        // A reset takes a few seconds; the driver closes the connection when it has answered.
        QByteArray answer;
        // Reads until the driver disconnects or 60 seconds pass without data, then takes whatever
        // is left in the buffer.
        while (socket.state() == QLocalSocket::ConnectedState && socket.waitForReadyRead(60000)) {
            answer += socket.readAll();
        }
        answer += socket.readAll();
        // The head "0 out" splits at its space into the exit code 0 and the stream name. An answer
        // with no newline, no space in the head or no number returns false at once, without trying
        // further folders.
        const qsizetype eol = answer.indexOf('\n');
        if (eol < 0) return false;
        const QByteArray head = answer.left(eol);
        const qsizetype blank = head.indexOf(' ');
        bool ok = false;
        reply.exitCode = head.left(blank).toInt(&ok);
        if (!ok || blank < 0) return false;
        // Any stream word other than "err" counts as standard output.
        reply.toStderr = head.mid(blank + 1) == "err";
        reply.text = answer.mid(eol + 1).toStdString();
        return true;
    }
    return false;
}

}  // namespace kalmar1::app
