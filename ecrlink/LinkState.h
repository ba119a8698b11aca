#pragma once

#include <string>

namespace kalmar1::ecrlink {

// The state of the link between exchanges. Owned by the link; the socket handlers only set the
// receive buffer and the flags, the exchange reads and clears them.
struct LinkState {
    // Receiving (filled by the data-arrival handler).
    std::string receiveBuffer;
    bool replyComplete = false;
    bool receiveEnabled = false;
    // Set by the socket error handler; either one ends a reply wait.
    bool socketError = false;     // errors other than 10053, 10060, 10061
    bool connectionLost = false;  // 10053, 10060, 10061

    // Reply waits in ms ("ACK_TIMEOUT", "Answer_TIMEOUT"); the exchange sets them per command.
    int ackTimeoutMs = 3000;
    int answerTimeoutMs = 1250;

    // The exchange under way; what it came to goes to its ExchangeResult.
    std::string rawReply;       // the last complete reply taken from the receive buffer
    std::string answerPayload;  // answer data followed by the register's sequence letter
    char answerLetter = 0;      // the payload's last character; 0 when the payload is empty

    // What the register last reported of itself; each keeps its value until an answer
    // carries it again.
    int receiptState = 0;
    std::string keyLetter;

    // The letter carried by the next frame, "A" to "Z".
    char sequenceLetter = 'A';

    // Whether this process holds the data mutex (taken on open, released on close).
    bool mutexHeld = false;
};

}  // namespace kalmar1::ecrlink
