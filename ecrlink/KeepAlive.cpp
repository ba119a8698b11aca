#include "ecrlink/EcrLink.h"
#include "platform/MessageSink.h"
#include "protocol/Commands.h"

namespace kalmar1::ecrlink {

namespace {

// How the keep-alive trace writes an exchange that did not simply answer: 2 answered after a
// completion wait, 0 a broken connection, -1 no answer or an error answer.
std::string KeepAliveErrorCode(Reply kind) {
    switch (kind) {
        case Reply::AnsweredAfterCompletion:
            return "2";
        case Reply::TransportFailure:
            return "0";
        case Reply::Answered:
            return "1";
        case Reply::RegisterError:
        case Reply::NoAnswer:
            break;
    }
    return "-1";
}

}  // namespace

bool EcrLink::RunKeepAlive(long count) {
    if (!settings_.trace) return true;
    trace_.setKeepAliveRun(true);
    trace_.TraceKeepAliveError(trace_.FormatTraceTimestamp() + " --> Invio KeepAlive n." +
                               std::to_string(count));
    if (!connection_.ResetReStartConnection(settings_.connectionTimeoutSeconds())) {
        trace_.TraceKeepAliveError(trace_.FormatTraceTimestamp() + " --> CONNECTION TIMEOUT");
        // Give back the data mutex and drop a half-open attempt, so that another process is not
        // locked out until the next run.
        connection_.CloseSocketConnection();
        trace_.setKeepAliveRun(false);
        return false;
    }
    const ExchangeResult result = exchange_.Send(protocol::ecr::kStatusQuery);
    const bool answered = result.kind == Reply::Answered;
    if (!answered) {
        trace_.TraceKeepAliveError(trace_.FormatTraceTimestamp() +
                                   " --> KeepAlive_error : " + KeepAliveErrorCode(result.kind));
        messages_.statusLine("RILEVATO ERRORE DI CONNESSIONE KEEP-ALIVE");
    }
    connection_.CloseSocketConnection();
    trace_.setKeepAliveRun(false);
    return answered;
}

}  // namespace kalmar1::ecrlink
