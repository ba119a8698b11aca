#pragma once

#include <cstdint>
#include <string>

namespace kalmar1::platform {
class EventPump;
}

namespace kalmar1::submit {

// One request as a host makes it: the command file goes to SR_DATI, then SR_START signals it.
struct SubmitRequest {
    std::string dataDir;
    int channel = 1;
    std::int64_t timeoutMs = 60000;
    std::string commandFile;
};

// Exit codes of kalmar1-submit.
enum SubmitResult : int {
    Done = 0,          // FINESCO: the request ended without error
    Failed = 1,        // SR_ERR: the request ended with an error
    TimedOut = 2,      // no end within the time-out
    NotSubmitted = 3,  // bad arguments, a request still pending, a file that cannot be written
    Dropped = 4,       // SR_START went with no result: not run, or its result not written
};

// How long a result file may follow the removal of SR_START before the request is taken for
// dropped. The driver writes its result first; the wait only spares a host a false alarm.
inline constexpr std::int64_t kResultGraceMs = 2000;

// Submits the request and waits for its end, servicing events. `output` receives SR_OUT on
// Done and Failed (it may be empty); `message` the SR_ERR line on Failed, or what went wrong
// otherwise.
SubmitResult SubmitAndWait(const SubmitRequest& request, platform::EventPump& pump,
                           std::string& output, std::string& message);

}  // namespace kalmar1::submit
