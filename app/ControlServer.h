#pragma once

// Control of a running driver from the command line, for headless installations: the actions
// of the window's buttons ("Esegui Test", "Set timer", the mode options, "Reset Connessione",
// "Valida IP") and a status summary. One driver listens per program folder, on a local socket
// that only its user may open, in the user's runtime folder; the socket goes when the driver
// ends.

#include <QLocalServer>
#include <functional>
#include <string>
#include <vector>

namespace kalmar1::app {

class Driver;

// The answer to one command, and the exit code of `kalmar1 --control`: 0 done (or healthy),
// 1 refused or not healthy, 2 not understood. Text of a command not understood goes to
// standard error, everything else to standard output.
struct ControlReply {
    int exitCode = 0;
    std::string text;
    bool toStderr = false;
};

// The status summary; `json` for --json. The exit code tells whether the driver is healthy.
using StatusProvider = std::function<ControlReply(bool json)>;

// Carries out one command line ("timer 5", "status --json") and answers.
ControlReply HandleControlCommand(Driver& driver, const StatusProvider& status,
                                  const std::string& command);

// The folders a control socket may be in, in the order a driver chooses them: the user's
// runtime folder ($XDG_RUNTIME_DIR), the service's runtime folder (/run/kalmar1), then a
// private folder of the user under the temporary folder (/tmp/kalmar1-UID).
struct SocketFolders {
    std::string user, service, own;
    static SocketFolders OfThisProcess();
};
// The driver's choice: the first of the runtime folders it may write to, else the private
// folder, made with mode 0700 when missing and used only when it is this user's alone. Empty,
// with the reason in `error`, when none qualifies.
std::string ChooseSocketFolder(const SocketFolders& folders, std::string& error);
// Where a client looks, in order: the folders that exist (the private one only when it
// qualifies).
std::vector<std::string> ControlSocketFolders(const SocketFolders& folders);
// The socket's file in `folder` for a program folder.
std::string ControlSocketPath(const std::string& folder, const std::string& programDir);

class ControlServer : public QObject {
    Q_OBJECT
public:
    ControlServer(Driver& driver, StatusProvider status)
        : driver_(driver), status_(std::move(status)) {}
    ~ControlServer() override { close(); }
    // False (with the reason in `error`) when no socket can be opened; the driver then runs
    // without it.
    bool listen(const std::string& programDir, std::string& error);
    // Removes the socket.
    void close();
    std::string path() const { return server_.fullServerName().toStdString(); }

private:
    void onConnection();
    Driver& driver_;
    StatusProvider status_;
    QLocalServer server_;
};

// The client: sends `command` to the driver of `programDir` and puts its answer in `reply`.
// False when no driver answers; `denied` then tells whether a driver's socket refused this user.
bool SendControlCommand(const std::string& programDir, const std::string& command,
                        ControlReply& reply, bool* denied = nullptr);

}  // namespace kalmar1::app
