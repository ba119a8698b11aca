#pragma once

// The TCP connection to the register. It is opened per run, identification and keep-alive and
// closed at their end; opening takes the data mutex and closing releases it, so that one process
// of the machine talks to the register at a time.
//
// Socket events (connected, data, error) are handled only inside the waits of the event pump.
// Errors are handled one event-loop turn after Qt reports them, and errors of a connection that
// has since been replaced are dropped: Qt may report a refused connection from inside the call
// that starts it, and a handler that closes and reopens must not run there.

#include <QTcpSocket>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kalmar1::platform {
class DataMutex;
class EventPump;
class MessageSink;
}  // namespace kalmar1::platform

namespace kalmar1::ecrlink {

struct LinkSettings;
struct LinkState;
class LinkEvents;
class TraceLog;

// A dotted address of at least four parts whose first four parts are decimal numbers up to 255;
// further parts are not examined.
bool ValidateIPAddress(const std::string& address);

// A failure of a socket operation, as the exchange traces it.
struct LinkFailure {
    std::string description;
    int number = 0;
};

class Connection {
public:
    Connection(const LinkSettings& settings, LinkState& state, TraceLog& trace,
               platform::EventPump& pump, platform::DataMutex& mutex,
               platform::MessageSink& messages, LinkEvents& events);
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Takes the data mutex (unless held), starts connecting and polls once a second until the
    // socket is connected or `maxSecTout` + 1 seconds have passed. True when connected; it then
    // clears the socket-error and connection-lost flags.
    bool ResetReStartConnection(int maxSecTout);
    // Closes any old connection (up to 21 seconds) and starts connecting to the IP setting.
    void OpenSocketConnection(bool showClosingCaption);
    // Closes the socket, waiting up to about 6 seconds for it to close. True when closed; the
    // indicator turns red and the data mutex is released. False leaves the mutex held.
    bool CloseSocketConnection();

    // The socket state 0 (closed) .. 7 (connected), 8 (closing), 9 (error).
    int socketState() const;

    // Writes bytes on the connected socket; a failure when it is not connected.
    std::optional<LinkFailure> send(const std::string& bytes);

    // "Reset Connessione": open, wait 3 seconds, close. True when the socket was connected at
    // the end of the wait. Not re-entered while it runs.
    bool ResetConnectionAction();
    // "Valida IP": checks the IP setting and shows the outcome as the button's caption for
    // 2 seconds. True when the address is valid.
    bool ValidateIpAction();

    // Receives every chunk of bytes the socket delivers.
    void setDataHandler(std::function<void(std::string_view)> handler) {
        dataHandler_ = std::move(handler);
    }

private:
    void onConnected();
    void onReadyRead();
    // Records an error and handles it one event-loop turn later.
    void onErrorReported(QAbstractSocket::SocketError error);
    void onError(QAbstractSocket::SocketError error, const std::string& errorText,
                 std::uint64_t generation);
    // "address:port" of the register, for the log.
    std::string target() const;
    // Logs why the register cannot be reached and tells the program.
    void reportLoss(const std::string& cause);
    // The same for the failure of the current attempt, which is then not logged again.
    void logFailure(const std::string& text);
    bool waitForState(int wanted, std::int64_t stepMs);
    std::string stamp() const;

    const LinkSettings& settings_;
    LinkState& state_;
    TraceLog& trace_;
    platform::EventPump& pump_;
    platform::DataMutex& mutex_;
    platform::MessageSink& messages_;
    LinkEvents& events_;
    std::function<void(std::string_view)> dataHandler_;
    QTcpSocket socket_;
    std::uint64_t generation_ = 0;  // counts connection attempts
    bool errorPending_ = false;
    bool resetActionRunning_ = false;
    bool failureLogged_ = false;  // the current attempt's failure is in the log already
};

}  // namespace kalmar1::ecrlink
