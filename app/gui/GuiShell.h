#pragma once

#include "app/CommandLine.h"

namespace kalmar1::gui {

// The program with its window and tray icon: the splash while starting, then the same driver
// as headless, shown through the window. Returns the process's exit code.
int RunGui(int argc, char** argv, const app::CommandLine& cl);

}  // namespace kalmar1::gui
