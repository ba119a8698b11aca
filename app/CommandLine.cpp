#include "app/CommandLine.h"

#include <Version.h>

#include <string_view>

namespace kalmar1::app {

CommandLine ParseCommandLine(int argc, char** argv) {
    CommandLine cl;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        auto value = [&](const char* name) -> std::string {
            if (i + 1 >= argc) {
                cl.error = std::string(name) + " needs a value";
                return {};
            }
            return argv[++i];
        };
        if (a == "--headless") {
            cl.headless = true;
        } else if (a == "--help" || a == "-h") {
            cl.help = true;
        } else if (a == "--version") {
            cl.version = true;
        } else if (a == "--program-dir") {
            cl.programDir = value("--program-dir");
        } else if (a == "--data-dir") {
            cl.dataDir = value("--data-dir");
        } else if (a == "--onda") {
            const std::string v = value("--onda");
            if (v == "on") cl.onda = true;
            else if (v == "off") cl.onda = false;
            else if (cl.error.empty()) cl.error = "--onda takes on or off";
        } else if (a == "--control") {
            // Everything after it is the command, for example "--control timer 5".
            for (++i; i < argc; ++i) {
                if (std::string_view(argv[i]) == "--program-dir" && i + 1 < argc) {
                    cl.programDir = argv[++i];
                    continue;
                }
                cl.control += (cl.control.empty() ? "" : " ") + std::string(argv[i]);
            }
            if (cl.control.empty()) cl.error = "--control needs a command";
        } else {
            cl.error = "unknown argument: " + std::string(a);
        }
        if (!cl.error.empty()) break;
    }
    return cl;
}

std::string UsageText() {
    return "usage: kalmar1 [--headless] [--program-dir DIR] [--data-dir DIR] [--onda on|off]\n"
           "               [--help] [--version]\n"
           "       kalmar1 [--program-dir DIR] --control COMMAND\n"
           "  --headless         no window and no tray; texts go to standard error\n"
           "  --program-dir DIR  the folder of the settings files (default: the executable's)\n"
           "  --data-dir DIR     the data folder of the request files\n"
           "  --onda on|off      \"Compatib. Protocollo  RCH ONDA\" for this run (default on)\n"
           "  --control COMMAND  sends COMMAND to the running driver of the program folder:\n"
           "                     status, test, timer VALUE, fast, slow, reset, validate\n";
}

std::string VersionText() { return version::kText; }

}  // namespace kalmar1::app
