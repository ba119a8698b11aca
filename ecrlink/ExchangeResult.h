#pragma once

// What one exchange with the register came to. The kinds are kept apart so that a caller never
// has to guess from side state: an error the register reported is not a missing answer, and a
// missing answer is not a lost connection.

namespace kalmar1::ecrlink {

enum class Reply {
    Answered,                 // a valid answer frame
    AnsweredAfterCompletion,  // answered, then the completion notice came
    RegisterError,            // the register answered "E" with `registerError`
    NoAnswer,                 // no valid answer after every attempt
    TransportFailure          // the connection broke and could not be restored
};

struct ExchangeResult {
    Reply kind = Reply::NoAnswer;
    int registerError = 0;  // set for RegisterError

    bool answered() const {
        return kind == Reply::Answered || kind == Reply::AnsweredAfterCompletion;
    }
    // The small integer older callers work with: 1, 2, -1 (error or no answer), 0 (transport).
    int code() const {
        switch (kind) {
            case Reply::Answered:
                return 1;
            case Reply::AnsweredAfterCompletion:
                return 2;
            case Reply::TransportFailure:
                return 0;
            case Reply::RegisterError:
            case Reply::NoAnswer:
                break;
        }
        return -1;
    }
};

}  // namespace kalmar1::ecrlink
