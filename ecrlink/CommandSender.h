#pragma once

#include <string>

namespace kalmar1::ecrlink {

// What the routines that talk to the register (run, dumps, totals, payment receipt) need of
// the link: one exchange at a time, and the fields it leaves behind.
class CommandSender {
public:
    virtual ~CommandSender() = default;

    // Sends one command and waits for its answer. 1 answered, 2 answered after a completion
    // wait, -1 no valid answer or an error answer, 0 a transport failure that could not be
    // repaired. `advance`: advance the sequence letter after the answer to the first
    // transmission; set false by the exchange once a second attempt begins.
    virtual int SendEcrCommand(const std::string& command, int replyKind, bool& advance) = 0;

    // The answer data of the last exchange, followed by the register's sequence letter.
    virtual const std::string& answerPayload() const = 0;
    // Status fields left by the last status-bearing answer.
    virtual int lastEcrError() const = 0;
    virtual void setLastEcrError(int number) = 0;
    virtual int receiptState() const = 0;
    virtual void setReceiptState(int state) = 0;
    virtual const std::string& keyLetter() const = 0;
};

}  // namespace kalmar1::ecrlink
