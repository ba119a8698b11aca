#pragma once

// What one exchange with the register came to. The kinds are kept apart so that a caller never
// has to guess from side state: an error the register reported is not a missing answer, and a
// missing answer is not a lost connection. Everything a caller reads of an answer is here.

#include <string>

#include "protocol/StatusFields.h"

namespace kalmar1::ecrlink {

enum class Reply {
    Answered,                 // a valid answer frame
    AnsweredAfterCompletion,  // answered, then the completion notice came
    RegisterError,            // the register answered "E" with `registerError`
    NoAnswer,                 // no valid answer after every attempt
    TransportFailure          // the connection broke and could not be restored
};

// How the completion notice that follows some answers is taken.
enum class Wait {
    Completion,  // the notice ends the exchange after a pause: AnsweredAfterCompletion
    AnswerOnly,  // the notice is a plain answer, without the pause
};

struct ExchangeResult {
    Reply kind = Reply::NoAnswer;
    // The error number the answer carried ("E" and status answers), 0 when it carried none.
    int registerError = 0;
    // The status fields of the answer (none for the sequence query, whose answer has none).
    protocol::StatusFields status;
    // The answer data followed by the register's sequence letter; after a completion wait, the
    // completion notice's.
    std::string payload;
    // Transmissions and waits that ended without a valid answer.
    int failedAttempts = 0;

    bool answered() const {
        return kind == Reply::Answered || kind == Reply::AnsweredAfterCompletion;
    }
};

}  // namespace kalmar1::ecrlink
