#pragma once

// The register's side of a driver's cycle, with the parts a test scripts: a run or an
// identification given here replaces the register's; what is not given is the driver's own
// work through the link.

#include <functional>

#include "app/Driver.h"
#include "app/RegisterWork.h"

namespace kalmar1::testing {

class ScriptedRegisterWork : public app::RegisterWork {
public:
    // Takes the place of the driver's register work at once.
    explicit ScriptedRegisterWork(app::Driver& driver) : driver_(driver) {
        driver.useRegisterWork(*this);
    }
    ScriptedRegisterWork(const ScriptedRegisterWork&) = delete;
    ScriptedRegisterWork& operator=(const ScriptedRegisterWork&) = delete;

    std::function<app::RunResult()> onRun;
    std::function<ecrlink::Identification(int channel)> onIdentify;

    app::RunResult run(app::RequestRun& run) override {
        return onRun ? onRun() : driver_.ownRegisterWork().run(run);
    }
    ecrlink::Identification identify(int channel) override {
        return onIdentify ? onIdentify(channel) : driver_.ownRegisterWork().identify(channel);
    }
    // A scripted identification has no register behind it to ask.
    bool connectForQuestions() override {
        return !onIdentify && driver_.ownRegisterWork().connectForQuestions();
    }

private:
    app::Driver& driver_;
};

}  // namespace kalmar1::testing
