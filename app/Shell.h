#pragma once

#include "app/CommandLine.h"

namespace kalmar1::app {

// Builds the program's parts, runs start-up and the event loop, and shuts down on SIGTERM or
// SIGINT. Returns the process's exit code.
int RunShell(int argc, char** argv, const CommandLine& cl);

}  // namespace kalmar1::app
