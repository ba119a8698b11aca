#pragma once

// The register's side of the request cycle: running an accepted request and asking the
// register who it is. The driver's own work goes through the link; a test that looks only at
// files, or the screenshot tool, gives one of its own.

#include "app/RunResult.h"
#include "app/RunServices.h"
#include "app/Settings.h"
#include "app/Transmission.h"
#include "ecrlink/EcrLink.h"
#include "ecrlink/Identification.h"

namespace kalmar1::app {

class RegisterWork {
public:
    virtual ~RegisterWork() = default;
    // Runs the request with the register; `run` keeps what the run learns.
    virtual RunResult run(RequestRun& run) = 0;
    // Asks the register, for `channel`, who it is.
    virtual ecrlink::Identification identify(int channel) = 0;
    // Connects to ask the register about requests a stop cut short; false when it cannot be
    // asked.
    virtual bool connectForQuestions() = 0;
};

class LinkRegisterWork : public RegisterWork {
public:
    explicit LinkRegisterWork(RunServices& services) : s_(services) {}
    RunResult run(RequestRun& run) override { return RunTransmission(s_, run); }
    ecrlink::Identification identify(int /*channel*/) override { return s_.link.IdentifyEcr(); }
    bool connectForQuestions() override {
        return s_.link.ResetReStartConnection(s_.settings.connectionTimeoutSeconds());
    }

private:
    RunServices& s_;
};

}  // namespace kalmar1::app
