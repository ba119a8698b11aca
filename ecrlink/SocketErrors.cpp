/*
 * Translates Qt socket states and errors into the link's numbers and texts. Errors map to
 * Winsock-style numbers with a packed code. IsConnectionLostError picks out the numbers that count
 * as a lost connection rather than a plain socket error. ConnectionFailureCause turns an error
 * kind and the system's message into a short cause, trying the kind first and the text second.
 */
#include "ecrlink/SocketErrors.h"

#include <cctype>
#include <cstdint>

namespace kalmar1::ecrlink {

int MapSocketState(QAbstractSocket::SocketState state, bool errorPending) {
    // A pending error wins over whatever state the socket reports.
    if (errorPending) return kSocketError;
    switch (state) {
        case QAbstractSocket::UnconnectedState:
            return kSocketClosed;
        case QAbstractSocket::HostLookupState:
            return kSocketResolvingHost;
        case QAbstractSocket::ConnectingState:
            return kSocketConnecting;
        case QAbstractSocket::ConnectedState:
            return kSocketConnected;
        case QAbstractSocket::BoundState:
            return kSocketOpen;
        case QAbstractSocket::ListeningState:
            return kSocketListening;
        case QAbstractSocket::ClosingState:
            return kSocketClosing;
    }
    // Reached only by a value outside the listed states.
    return kSocketError;
}

namespace {

SocketErrorInfo Make(int number, const char* description) {
    // The number is added to 0x800A0000 as unsigned. For 10061 (0x274D) this gives 0x800A274D,
    // whose high bit makes the int32_t negative.
    const auto code = static_cast<std::int32_t>(0x800A0000u + static_cast<std::uint32_t>(number));
    return SocketErrorInfo{number, description, code};
}

}  // namespace

SocketErrorInfo MapSocketError(QAbstractSocket::SocketError error) {
    switch (error) {
        case QAbstractSocket::ConnectionRefusedError:
        case QAbstractSocket::ProxyConnectionRefusedError:
            return Make(10061, "Connection is forcefully rejected");
        case QAbstractSocket::RemoteHostClosedError:
        case QAbstractSocket::ProxyConnectionClosedError:
            return Make(10054, "The connection is reset by remote side");
        case QAbstractSocket::SocketTimeoutError:
        case QAbstractSocket::ProxyConnectionTimeoutError:
            return Make(10060, "Connection is aborted due to timeout or other failure");
        case QAbstractSocket::NetworkError:
            return Make(10053, "Connection is aborted by the network");
        case QAbstractSocket::HostNotFoundError:
        case QAbstractSocket::ProxyNotFoundError:
            return Make(11001, "Host not found");
        case QAbstractSocket::SocketAccessError:
            return Make(10013, "Permission denied");
        case QAbstractSocket::SocketResourceError:
            return Make(10055, "No buffer space is available");
        case QAbstractSocket::DatagramTooLargeError:
            return Make(10040, "Message too long");
        case QAbstractSocket::AddressInUseError:
            return Make(10048, "Address in use");
        case QAbstractSocket::SocketAddressNotAvailableError:
            return Make(10049, "Address not available from the local machine");
        case QAbstractSocket::UnsupportedSocketOperationError:
            return Make(10045, "Operation not supported");
        case QAbstractSocket::UnfinishedSocketOperationError:
            return Make(10036, "Operation in progress");
        case QAbstractSocket::TemporaryError:
            return Make(10035, "Socket is non-blocking and the operation would block");
        // Every kind not listed, the unknown error included, gives 10022.
        default:
            return Make(10022, "Invalid argument");
    }
}

std::string ConnectionFailureCause(QAbstractSocket::SocketError error,
                                   const std::string& errorText) {
    std::string lower = errorText;
    // Lowercased so that matching ignores case; the fallback text is returned lowercased as well.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const auto says = [&lower](const char* words) {
        return lower.find(words) != std::string::npos;
    };
    // These kinds give their cause straight away; the system text is read only for other kinds.
    switch (error) {
        case QAbstractSocket::ConnectionRefusedError:
        case QAbstractSocket::ProxyConnectionRefusedError:
            return "connection refused";
        case QAbstractSocket::SocketTimeoutError:
        case QAbstractSocket::ProxyConnectionTimeoutError:
            return "timed out";
        case QAbstractSocket::RemoteHostClosedError:
            return "connection closed by the register";
        case QAbstractSocket::HostNotFoundError:
            return "host not found";
        default:
            break;
    }
    // One error kind covers several causes; the system's text tells which.
    if (says("host unreachable") || says("no route")) return "host unreachable";
    if (says("network unreachable") || says("network is unreachable")) return "network unreachable";
    if (says("host is down") || says("host down")) return "host down";
    if (says("timed out") || says("timeout")) return "timed out";
    if (says("refused")) return "connection refused";
    if (says("reset by peer")) return "connection reset by the register";
    // An empty message gives a generic cause; any other unmatched message is returned as it
    // stands, lowercased, such as "network access denied".
    if (lower.empty()) return "socket error";
    return lower;
}

bool IsConnectionLostError(int number) {
    // The same three numbers LinkState lists for connectionLost. A reset by the remote side,
    // 10054, is not among them, so it counts as a plain socket error.
    return number == 10053 || number == 10060 || number == 10061;
}

}  // namespace kalmar1::ecrlink
