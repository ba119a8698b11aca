#pragma once

// The steps that make the register ready for a receipt and leave it tidy afterwards: the
// sequence letter, the state read with the optional key change, the open-receipt policy, and
// closing what the register still has open. They talk to the register only through the link,
// and they are the only place outside the exchange that changes the link's state.

#include <string>

#include "ecrlink/ExchangeResult.h"

namespace kalmar1::ecrlink {

class EcrLink;

// Whether the register may take a new receipt.
enum class Preparation {
    Ready,            // go on with the receipt
    ReceiptLeftOpen,  // a receipt is open and the policy says to stop
    NoAnswer,         // the sequence letter could not be read, or the void was not delivered
};

// The next frame's letter follows the register's last one: with ONDA compatibility the current
// letter stands for it, otherwise the register is asked ("<</?u"). The result of that query
// (Answered when nothing was asked).
ExchangeResult SyncSequenceLetter(EcrLink& link, bool onda);

// Reads the register's state ("<</?s"), moves the key to REG when `forceRegKey` asks for it,
// and applies the open-receipt policy: 0 send anyway, 1 void an open receipt and send,
// 2 stop when a receipt is open. `documentNumber` receives the register's document number as
// the state read found it (empty when the state could not be read).
Preparation PrepareRegister(EcrLink& link, int policy, bool forceRegKey,
                            std::string* documentNumber = nullptr);

// Ends a pending text line ("=\"/()") and records that no document is open. The result of
// the command.
ExchangeResult EndPendingTextLine(EcrLink& link);

// Gives up a receipt the register keeps refusing (its cover stays open): ends the pending text
// line, clears, and records that no document is open. The result of the clear.
ExchangeResult ClearPendingReceipt(EcrLink& link);

// Closes an open non-fiscal document ("=c"), clearing an error it raises ("=K"). The result of
// the last command sent.
ExchangeResult CloseOpenDocument(EcrLink& link);

// Whether the last state read found a document that "=c" closes.
bool DocumentOpen(const EcrLink& link);

// The reply waits back to their usual values once a receipt has ended.
void RestoreReplyWaits(EcrLink& link);

}  // namespace kalmar1::ecrlink
