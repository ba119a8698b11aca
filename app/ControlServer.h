#pragma once

// Control of a running driver from the command line, for headless installations: the actions
// of the window's buttons ("Esegui Test", "Set timer", the mode options, "Reset Connessione",
// "Valida IP") and a status summary. One driver listens per program folder, on a local socket
// that only its user may open.

#include <QLocalServer>
#include <string>

namespace kalmar1::app {

class Driver;

// The local socket's name for a program folder.
std::string ControlSocketName(const std::string& programDir);

// Carries out one command line and answers with the reply text (one or more lines).
std::string HandleControlCommand(Driver& driver, const std::string& command);

class ControlServer : public QObject {
    Q_OBJECT
public:
    explicit ControlServer(Driver& driver) : driver_(driver) {}
    // False when the socket cannot be opened; the driver then runs without it.
    bool listen(const std::string& programDir);

private:
    void onConnection();
    Driver& driver_;
    QLocalServer server_;
};

// The client: sends `command` to the driver of `programDir` and puts its answer in `reply`.
// False when no driver answers.
bool SendControlCommand(const std::string& programDir, const std::string& command,
                        std::string& reply);

}  // namespace kalmar1::app
