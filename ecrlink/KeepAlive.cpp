#include "ecrlink/EcrLink.h"
#include "platform/MessageSink.h"
#include "protocol/Commands.h"

namespace kalmar1::ecrlink {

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
    bool advance = true;
    const int result = exchange_.SendEcrCommand(protocol::ecr::kStatusQuery, 1, advance);
    const bool answered = result == 1;
    if (!answered) {
        trace_.TraceKeepAliveError(trace_.FormatTraceTimestamp() +
                                   " --> KeepAlive_error : " + std::to_string(result));
        messages_.statusLine("RILEVATO ERRORE DI CONNESSIONE KEEP-ALIVE");
    }
    connection_.CloseSocketConnection();
    trace_.setKeepAliveRun(false);
    return answered;
}

}  // namespace kalmar1::ecrlink
