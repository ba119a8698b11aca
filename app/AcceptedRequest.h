#pragma once

// A host request as the scan accepted it. The run works on this value, not on whatever the
// data folder holds later: the identity of the accepted SR_START tells the request apart from
// one the host writes afterwards.

#include <optional>
#include <string>

#include "platform/FileIdentity.h"

namespace kalmar1::app {

struct AcceptedRequest {
    int channel = 0;
    std::string commandFile;  // SR_DATI of the channel
    std::string outputFile;   // SR_OUT of the channel
    std::optional<platform::FileIdentity> start;
    // SR_DATI as it was when the request was accepted: only a new one makes a new request.
    std::optional<platform::FileIdentity> dati;
    // The request written by "Esegui Test": the fixed test receipt is sent instead of its
    // command file. Never true for a request the host wrote.
    bool test = false;
};

}  // namespace kalmar1::app
