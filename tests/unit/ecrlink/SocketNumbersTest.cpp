/*
 * Tests the link's standalone helpers: address validation, the numbers given to socket errors and
 * socket states, the cut of answer frames too short for a payload, the wrap of the keep-alive
 * counter, and the cause text logged for a failed connection. Each test walks a table of inputs
 * and expected outputs, so a new case is one more row. The value streamed after each expectation
 * names the row that failed. No socket is opened; every function is called directly.
 */
#include <gtest/gtest.h>

#include "ecrlink/Connection.h"
#include "ecrlink/EcrLink.h"
#include "ecrlink/SocketErrors.h"
#include "protocol/Frames.h"

namespace kalmar1::ecrlink {
namespace {

using protocol::BuildFrame;
using protocol::ParseAnswerFrame;

// The rows test the bounds of a part (0 and 255 pass, 300 fails), missing or empty parts, a
// trailing dot, letters, a sign, a leading blank, and a part too long for any integer. A
// zero-padded part such as 0255 is accepted.
TEST(ValidateIPAddress, Table) {
    struct Case {
        const char* address;
        bool valid;
    };
    const Case cases[] = {
        {"192.168.1.30", true},
        {"0.0.0.0", true},
        {"255.255.255.255", true},
        {"192.168.1.300", false},
        {"192.168.1.30.5", true},  // only four parts are examined
        {"192.168.1", false},
        {"", false},
        {"192.168..30", false},
        {"192.168.1.", false},
        {"192.168.1.x", false},
        {"-1.168.1.30", false},
        {" 192.168.1.30", false},
        {"192.168.1.0255", true},
        {"192.168.1.99999999999999999999", false},
    };
    for (const auto& c : cases) EXPECT_EQ(ValidateIPAddress(c.address), c.valid) << c.address;
}

// Each error maps to one number, and that number alone decides whether the connection counts as
// lost. Refused, timed-out and network errors do; a closed connection, an unknown host and an
// unknown error do not.
TEST(SocketErrors, NumbersAndTheFlagTheySet) {
    struct Case {
        QAbstractSocket::SocketError error;
        int number;
        bool connectionLost;
    };
    const Case cases[] = {
        {QAbstractSocket::ConnectionRefusedError, 10061, true},
        {QAbstractSocket::SocketTimeoutError, 10060, true},
        {QAbstractSocket::NetworkError, 10053, true},
        {QAbstractSocket::RemoteHostClosedError, 10054, false},
        {QAbstractSocket::HostNotFoundError, 11001, false},
        {QAbstractSocket::UnknownSocketError, 10022, false},
    };
    for (const auto& c : cases) {
        const SocketErrorInfo info = MapSocketError(c.error);
        EXPECT_EQ(info.number, c.number);
        EXPECT_EQ(IsConnectionLostError(info.number), c.connectionLost) << c.number;
        // Every mapped error must also carry a description that is not empty.
        EXPECT_FALSE(info.description.empty());
    }
    // The code field is checked for this one error only.
    EXPECT_EQ(MapSocketError(QAbstractSocket::ConnectionRefusedError).code, -2146818227);
}

// The second argument changes only the connected state in these rows: ConnectedState gives 7
// without it and 9 with it.
TEST(SocketErrors, StateNumbers) {
    EXPECT_EQ(MapSocketState(QAbstractSocket::UnconnectedState, false), 0);
    EXPECT_EQ(MapSocketState(QAbstractSocket::HostLookupState, false), 4);
    EXPECT_EQ(MapSocketState(QAbstractSocket::ConnectingState, false), 6);
    EXPECT_EQ(MapSocketState(QAbstractSocket::ConnectedState, false), 7);
    EXPECT_EQ(MapSocketState(QAbstractSocket::ClosingState, false), 8);
    EXPECT_EQ(MapSocketState(QAbstractSocket::ConnectedState, true), 9);
}

// A frame shorter than its header plus its trailer still parses and gives an empty payload rather
// than a failure.
TEST(AnswerFrameCut, FramesTooShortForAPayload) {
    // STX, six header bytes, then letter, checksum and ETX overlapping the header.
    const std::string raw = std::string("\x02") + "01001N" + "\x03";
    const auto a = ParseAnswerFrame(raw, false);
    ASSERT_TRUE(a);
    EXPECT_TRUE(a->payload.empty());
    // A frame built from an empty payload and the letter 'C' parses back with that letter as its
    // whole payload.
    const std::string one = *BuildFrame("", 'C', false);  // the letter alone
    EXPECT_EQ(ParseAnswerFrame(one, false)->payload, "C");
}

// The counter rises by one and reaches 30000 itself; only the step after 30000 wraps to 0.
TEST(KeepAliveCount, StartsAgainAfter30000) {
    EXPECT_EQ(NextKeepAliveCount(0), 1);
    EXPECT_EQ(NextKeepAliveCount(29999), 30000);
    EXPECT_EQ(NextKeepAliveCount(30000), 0);
}

// The log names the cause of a failed connection; several causes share one error kind and
// are told apart by the system's text.
TEST(ConnectionFailureCause, Table) {
    // NetworkError alone gives four causes, chosen by the system text. An empty text falls back to
    // "socket error", and an unknown text comes back in lower case as the cause.
    struct Case {
        QAbstractSocket::SocketError error;
        const char* systemText;
        const char* cause;
    };
    const Case cases[] = {
        {QAbstractSocket::ConnectionRefusedError, "Connection refused", "connection refused"},
        {QAbstractSocket::SocketTimeoutError, "Socket operation timed out", "timed out"},
        {QAbstractSocket::NetworkError, "Connection timed out", "timed out"},
        {QAbstractSocket::NetworkError, "Host unreachable", "host unreachable"},
        {QAbstractSocket::NetworkError, "No route to host", "host unreachable"},
        {QAbstractSocket::NetworkError, "Network unreachable", "network unreachable"},
        {QAbstractSocket::UnknownSocketError, "Host is down", "host down"},
        {QAbstractSocket::HostNotFoundError, "Host not found", "host not found"},
        {QAbstractSocket::RemoteHostClosedError, "The remote host closed the connection",
         "connection closed by the register"},
        {QAbstractSocket::NetworkError, "Connection reset by peer",
         "connection reset by the register"},
        {QAbstractSocket::UnknownSocketError, "", "socket error"},
        {QAbstractSocket::UnknownSocketError, "Something Else", "something else"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ConnectionFailureCause(c.error, c.systemText), c.cause) << c.systemText;
    }
}

}  // namespace
}  // namespace kalmar1::ecrlink
