// kalmar1: the driver, with its window or headless, or the control of a running one.
// `kalmar1 --help` lists the options.

#include <cstdio>

#include "app/CommandLine.h"
#include "app/Shell.h"
#ifdef KALMAR1_WITH_GUI
#include "app/gui/GuiShell.h"
#endif

int main(int argc, char** argv) {
    const kalmar1::app::CommandLine cl = kalmar1::app::ParseCommandLine(argc, argv);
    if (!cl.error.empty()) {
        std::fprintf(stderr, "kalmar1: %s\nTry 'kalmar1 --help'.\n", cl.error.c_str());
        return 2;
    }
    if (cl.help) {
        std::fputs(kalmar1::app::UsageText().c_str(), stdout);
        return 0;
    }
    if (cl.version) {
        std::printf("kalmar1 %s\n", kalmar1::app::VersionText().c_str());
        return 0;
    }
    if (!cl.control.empty()) return kalmar1::app::RunControlClient(argc, argv, cl);
#ifdef KALMAR1_WITH_GUI
    if (!cl.headless) return kalmar1::gui::RunGui(argc, argv, cl);
#endif
    return kalmar1::app::RunShell(argc, argv, cl);
}
