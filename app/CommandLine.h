#pragma once

#include <QStringList>
#include <string>
#include <vector>

namespace kalmar1::app {

struct CommandLine {
    bool headless = false;
    bool help = false;
    bool version = false;
    std::string programDir;  // empty: DefaultProgramDir; --till NAME sets it too
    std::string dataDir;     // empty: the per-user store or the program folder
    bool onda = true;
    std::string control;      // --control: the command for a running driver, with its arguments
    bool json = false;        // --json: the status as JSON
    std::string metricsFile;  // --metrics-file: health figures for the monitoring
    bool autostart = false;   // --autostart: the window only for a till already set up
    std::string error;        // not empty when the line could not be understood
};

// `arguments` starts with the program's name, as argv does. Every option with a value takes
// it as "--opt value" or "--opt=value".
CommandLine ParseCommandLine(const QStringList& arguments);
CommandLine ParseCommandLine(int argc, char** argv);
std::string UsageText();
std::string VersionText();

// The program folder when --program-dir is not given: the executable's own folder, except
// for an installed executable (one in a folder of `installedBinDirs`, such as /usr/bin),
// whose settings live in `stateDir` (/var/lib/kalmar1).
std::string DefaultProgramDir(const std::string& exeDir,
                              const std::vector<std::string>& installedBinDirs,
                              const std::string& stateDir);
// The same for this build: its install prefix's binary folder and /usr/bin count as
// installed.
std::string DefaultProgramDir(const std::string& exeDir);
// The state folder of an installed driver, where each till has its program folder.
std::string StateDir();

}  // namespace kalmar1::app
