#pragma once

// The numbers the link uses for the socket: the state 0 to 9 that the connection code polls, and
// the error numbers (10053, 10054, 10060, 10061, ...) that decide between "connection lost" and
// "socket error". Each comes from one mapping function, so the rest of the link never sees a Qt
// enum.

#include <QAbstractSocket>
#include <string>

namespace kalmar1::ecrlink {

enum SocketStateNumber : int {
    kSocketClosed = 0,
    kSocketOpen = 1,
    kSocketListening = 2,
    kSocketConnectionPending = 3,
    kSocketResolvingHost = 4,
    kSocketHostResolved = 5,
    kSocketConnecting = 6,
    kSocketConnected = 7,
    kSocketClosing = 8,
    kSocketError = 9,
};

// The state as the connection code reads it; `errorPending` (an error not yet followed by a
// close) gives 9.
int MapSocketState(QAbstractSocket::SocketState state, bool errorPending);

struct SocketErrorInfo {
    int number = 0;           // 10053, 10054, 10060, 10061, ...
    std::string description;  // fixed English text, so traces do not depend on the Qt version
    int code = 0;             // the error code as a signed 32-bit value: 0x800A0000 + number
};

SocketErrorInfo MapSocketError(QAbstractSocket::SocketError error);

// Why a connection failed, in a few words for the log: "connection refused", "timed out",
// "host unreachable", "network unreachable", "host down", "host not found", ... `errorText`
// is the system's own description, which tells the causes that share one error kind apart.
std::string ConnectionFailureCause(QAbstractSocket::SocketError error,
                                   const std::string& errorText);

// Errors after which the connection is lost rather than broken: they set the connection-lost
// flag and leave the status line alone.
bool IsConnectionLostError(int number);

}  // namespace kalmar1::ecrlink
