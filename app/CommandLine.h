#pragma once

#include <string>

namespace kalmar1::app {

struct CommandLine {
    bool headless = false;
    bool help = false;
    bool version = false;
    std::string programDir;  // empty: the executable's folder
    std::string dataDir;     // empty: the per-user store or the program folder
    bool onda = true;
    std::string control;     // --control: the command for a running driver
    std::string error;       // not empty when the line could not be understood
};

CommandLine ParseCommandLine(int argc, char** argv);
std::string UsageText();
std::string VersionText();

}  // namespace kalmar1::app
