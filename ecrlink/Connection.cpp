#include "ecrlink/Connection.h"

#include <QHostAddress>
#include <QNetworkProxy>

#include "ecrlink/LinkEvents.h"
#include "ecrlink/LinkSettings.h"
#include "ecrlink/LinkState.h"
#include "ecrlink/SocketErrors.h"
#include "ecrlink/TraceLog.h"
#include "platform/DataMutex.h"
#include "platform/EventPump.h"
#include "platform/MessageSink.h"

namespace kalmar1::ecrlink {

namespace {

constexpr const char* kCloseFailedText = "ERRORE NELLA CHIUSURA DELLA CONNESSIONE";
constexpr int kOpenCloseRetries = 21;
constexpr int kCloseRetries = 31;
constexpr std::int64_t kConnectStepMs = 1000;
constexpr std::int64_t kCloseStepMs = 200;

}  // namespace

bool ValidateIPAddress(const std::string& address) {
    std::size_t from = 0;
    for (int part = 0; part < 4; ++part) {
        const std::size_t dot = address.find('.', from);
        if (dot == std::string::npos && part < 3) return false;
        const std::string text =
            address.substr(from, dot == std::string::npos ? std::string::npos : dot - from);
        if (text.empty()) return false;
        int value = 0;
        for (char c : text) {
            if (c < '0' || c > '9') return false;
            value = value * 10 + (c - '0');
            if (value > 255) return false;
        }
        from = dot == std::string::npos ? address.size() : dot + 1;
    }
    return true;
}

Connection::Connection(const LinkSettings& settings, LinkState& state, TraceLog& trace,
                       platform::EventPump& pump, platform::DataMutex& mutex,
                       platform::MessageSink& messages, LinkEvents& events)
    : settings_(settings),
      state_(state),
      trace_(trace),
      pump_(pump),
      mutex_(mutex),
      messages_(messages),
      events_(events) {
    socket_.setProxy(QNetworkProxy::NoProxy);
    QObject::connect(&socket_, &QTcpSocket::connected, &socket_, [this] { onConnected(); });
    QObject::connect(&socket_, &QTcpSocket::readyRead, &socket_, [this] { onReadyRead(); });
    QObject::connect(&socket_, &QAbstractSocket::errorOccurred, &socket_,
                     [this](QAbstractSocket::SocketError error) { onErrorReported(error); });
}

void Connection::onErrorReported(QAbstractSocket::SocketError error) {
    errorPending_ = true;
    const std::uint64_t generation = generation_;
    // The system's text is read now: the socket is closed when it is used.
    const std::string text = socket_.errorString().toStdString();
    QMetaObject::invokeMethod(
        &socket_, [this, error, text, generation] { onError(error, text, generation); },
        Qt::QueuedConnection);
}

std::string Connection::stamp() const {
    return trace_.FormatTraceTimestamp();
}

int Connection::socketState() const {
    return MapSocketState(socket_.state(), errorPending_);
}

bool Connection::waitForState(int wanted, std::int64_t stepMs) {
    return pump_.waitUntil([this, wanted] { return socketState() == wanted; }, stepMs);
}

std::string Connection::target() const {
    return settings_.remoteIp + ":" + std::to_string(settings_.remotePort);
}

void Connection::reportLoss(const std::string& cause) {
    messages_.logEvent(platform::LogLevel::Warning, "link", cause);
    events_.linkLost(cause);
}

void Connection::logFailure(const std::string& text) {
    failureLogged_ = true;
    reportLoss(text);
}

bool Connection::ResetReStartConnection(int maxSecTout) {
    if (!state_.mutexHeld && mutex_.acquire(maxSecTout)) state_.mutexHeld = true;
    if (!state_.mutexHeld) {
        const std::string cause = mutex_.error();
        reportLoss(cause.empty()
                       ? "the data mutex was not obtained within " + std::to_string(maxSecTout) +
                             " s: another driver is talking to the register"
                       : cause);
        return false;
    }
    failureLogged_ = false;
    OpenSocketConnection(false);
    int count = 0;
    while (socketState() != kSocketConnected) {
        // The closing state is waited for like the opening ones, so that a socket stuck in it
        // cannot hold the caller beyond the time-out.
        waitForState(kSocketConnected, kConnectStepMs);
        if (++count > maxSecTout) {
            if (settings_.remoteIp.empty()) {
                logFailure(
                    "no register address is set (\"Ind. IP Stampante Fiscale\", line 5 "
                    "of KMCHKSCO.TXT): nothing to connect to");
            } else if (!failureLogged_) {
                // No error came from the system: the register did not answer in time.
                logFailure("register " + target() + ": timed out, no connection within " +
                           std::to_string(maxSecTout + 1) + " s");
            }
            return false;
        }
    }
    state_.socketError = false;
    state_.connectionLost = false;
    return true;
}

void Connection::OpenSocketConnection(bool showClosingCaption) {
    if (socketState() != kSocketClosed) {
        socket_.close();
        errorPending_ = false;
        waitForState(kSocketClosed, kCloseStepMs);
        if (showClosingCaption) {
            events_.buttonCaption(LinkButton::ResetConnection, "In Chiusura ...");
            pump_.pause(2000);
        }
    }
    int retries = 0;
    while (socketState() != kSocketClosed) {
        waitForState(kSocketClosed, kConnectStepMs);
        ++retries;
        trace_.write(stamp() + " -> " + "Retry n." + std::to_string(retries) + " -> " +
                     kCloseFailedText);
        if (retries >= kOpenCloseRetries) {
            messages_.statusLine(kCloseFailedText);
            return;
        }
    }
    const std::string& address = settings_.remoteIp;
    if (socketState() == kSocketClosed && !address.empty()) {
        ++generation_;
        errorPending_ = false;
        const auto port = static_cast<quint16>(
            settings_.remotePort > 0 && settings_.remotePort <= 65535 ? settings_.remotePort : 0);
        // Unbuffered: bytes go to the system in the write call and come from it in the read
        // call, without the socket's own buffers and the event-loop turns that fill and drain
        // them. The socket keeps nothing for us; the exchange's receive buffer is bounded.
        socket_.connectToHost(QString::fromLatin1(address.data(), qsizetype(address.size())), port,
                              QIODevice::ReadWrite | QIODevice::Unbuffered);
    } else if (socketState() != kSocketClosed) {
        trace_.write(stamp() + " -> " + "SOCKET CONNECTION FAILURE");
    }
}

bool Connection::CloseSocketConnection() {
    if (socketState() != kSocketClosed) {
        socket_.close();
        errorPending_ = false;
        waitForState(kSocketClosed, kCloseStepMs);
    }
    int count = 0;
    while (socketState() != kSocketClosed) {
        waitForState(kSocketClosed, kCloseStepMs);
        if (++count >= kCloseRetries) {
            messages_.statusLine(kCloseFailedText);
            trace_.TraceKeepAliveError(stamp() + " -> " + kCloseFailedText);
            return false;
        }
    }
    events_.connectionIndicator(false);
    mutex_.release();
    state_.mutexHeld = false;
    return true;
}

std::optional<LinkFailure> Connection::send(const std::string& bytes) {
    if (socketState() != kSocketConnected) {
        return LinkFailure{"Wrong protocol or connection state for the requested transaction",
                           40006};
    }
    const qint64 written = socket_.write(bytes.data(), static_cast<qint64>(bytes.size()));
    if (written < 0) {
        // The system refused the bytes (the register has reset the connection). An unbuffered
        // socket only records that; it is reported here as a buffered socket reports it, and the
        // exchange learns of it in its wait like of any failure of the connection.
        onErrorReported(socket_.error());
        return std::nullopt;
    }
    if (written != static_cast<qint64>(bytes.size())) {
        return LinkFailure{"The socket could not send the data", 40006};
    }
    // What the system did not take at once is handed over now rather than at the next turn of
    // the event loop.
    socket_.flush();
    return std::nullopt;
}

bool Connection::ResetConnectionAction() {
    if (resetActionRunning_) return false;
    resetActionRunning_ = true;
    OpenSocketConnection(true);
    pump_.pause(3000);
    const bool connected = socketState() == kSocketConnected;
    CloseSocketConnection();
    events_.buttonCaption(LinkButton::ResetConnection, kResetButtonCaption);
    resetActionRunning_ = false;
    return connected;
}

bool Connection::ValidateIpAction() {
    const bool valid = ValidateIPAddress(settings_.remoteIp);
    events_.buttonCaption(LinkButton::ValidateIp, valid ? "IP OK" : "IP non Valido");
    pump_.pause(2000);
    events_.buttonCaption(LinkButton::ValidateIp, kValidateButtonCaption);
    return valid;
}

void Connection::onConnected() {
    events_.connectionIndicator(true);
    events_.linkMade();
    trace_.write(stamp() + " -> Connection OK");
}

void Connection::onReadyRead() {
    char chunk[4096];
    qint64 n = 0;
    do {
        n = socket_.read(chunk, sizeof chunk);
        if (n > 0 && dataHandler_)
            dataHandler_(std::string_view(chunk, static_cast<std::size_t>(n)));
    } while (n == static_cast<qint64>(sizeof chunk));
    // An unbuffered socket finds the peer's close or a reset in this read and only records it:
    // it is reported here, as a buffered socket reports it.
    if (n < 0) onErrorReported(socket_.error());
}

void Connection::onError(QAbstractSocket::SocketError error, const std::string& errorText,
                         std::uint64_t generation) {
    // An error of a connection that has been closed or replaced since is old news.
    if (generation != generation_ || !errorPending_) return;
    const SocketErrorInfo info = MapSocketError(error);
    logFailure("register " + target() + ": " + ConnectionFailureCause(error, errorText) +
               " (WS_Error n." + std::to_string(info.number) + ")");
    CloseSocketConnection();
    if (IsConnectionLostError(info.number)) {
        state_.socketError = false;
        state_.connectionLost = true;
    } else {
        state_.socketError = true;
        state_.connectionLost = false;
    }
    const std::string text = "WS_Error n." + std::to_string(info.number) + " - " +
                             info.description + " - " + std::to_string(info.code);
    const std::string line = stamp() + " -> " + text;
    trace_.TraceKeepAliveError(line);
    trace_.write(line);
    if (state_.socketError) messages_.statusLine(text);
    if (info.number == 10061) ResetConnectionAction();
}

}  // namespace kalmar1::ecrlink
