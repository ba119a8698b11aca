#pragma once

#include <functional>

#include "app/CommandLine.h"

namespace kalmar1::platform {
class Clock;
class MessageSink;
}  // namespace kalmar1::platform

namespace kalmar1::app {

class Driver;
class StationView;

// The window side of the program, when there is one: it shows the driver's state instead of
// standard error. The application object (QApplication) is created by the caller.
class FrontEnd {
public:
    virtual ~FrontEnd() = default;
    virtual StationView& view() = 0;
    virtual platform::MessageSink& messages() = 0;
    // Before start-up (the splash). `shutDown` runs the shut-down and ends the program.
    virtual void starting(Driver& /*driver*/, const platform::Clock& /*clock*/,
                          std::function<void()> /*shutDown*/) {}
    // After start-up; `loaded` is false when start-up failed and the program ends.
    virtual void started(bool /*loaded*/) {}
};

// Builds the program's parts, runs start-up and the event loop, and shuts down on SIGTERM,
// SIGINT or SIGHUP. Without a front end the program runs headless. Returns the process's exit
// code: 0, or 1 when the program folder or the data folder does not exist.
int RunShell(int argc, char** argv, const CommandLine& cl, FrontEnd* frontEnd = nullptr);

// `kalmar1 --control COMMAND`: prints the running driver's answer. 0 when it was done (status:
// healthy), 1 when it was refused (status: not healthy) or no driver runs for the program
// folder, 2 when the command is not understood.
int RunControlClient(int argc, char** argv, const CommandLine& cl);

}  // namespace kalmar1::app
