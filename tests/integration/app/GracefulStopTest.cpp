// A stop of the driver (SIGTERM and its kind) on a driver in this process, with the request's
// register work replaced: idle it shuts down at once; during a run it lets the run end, starts
// nothing new and keeps the result files; a second stop, or a run past the wait's bound, shuts
// down at once.

#include <gtest/gtest.h>

#include <filesystem>

#include "app/Driver.h"
#include "app/GracefulStop.h"
#include "app/RequestFiles.h"
#include "app/StationView.h"
#include "platform/Clock.h"
#include "platform/DataMutex.h"
#include "platform/EventPump.h"
#include "platform/MessageSink.h"
#include "tests/support/DriverOnTempFolders.h"
#include "tests/support/NullDataMutex.h"
#include "tests/support/QtApp.h"
#include "tests/support/RecordingMessageSink.h"
#include "tests/support/ScriptedRegisterWork.h"

namespace kalmar1::app {
namespace {

namespace fs = std::filesystem;
using platform::LogLevel;

class GracefulStopping : public kalmar1::testing::DriverOnTempFolders {
protected:
    // Each row starts on empty folders, with no abort left from the row before.
    void emptyFolders() {
        for (const std::string& folder : {program, data}) {
            fs::remove_all(folder);
            fs::create_directories(folder);
        }
        pump.clearAbort();
    }
};

TEST_F(GracefulStopping, FinishThenStop) {
    struct Row {
        const char* name;
        bool duringRun;  // the stop comes while the request runs, else while idle
        bool again;      // a second stop right after the first
        bool endless;    // the run outlasts the wait
        bool keepFiles;  // what the shut-down is asked to do
        const char* log;
    };
    const Row rows[] = {
        {"idle", false, false, false, false, "SIGTERM: shutting down"},
        {"during a run", true, false, false, true, "the request in progress has ended"},
        {"a second stop", true, true, false, false, "SIGTERM again: stopping at once"},
        {"a run past the bound", true, false, true, false, "did not end in time"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        emptyFolders();
        const std::unique_ptr<Driver> started = start();
        Driver& driver = *started;
        driver.settings().channelEnabled = {true, false, false, false};
        WriteWholeFile(data + "/SR_MATR.001", "x");

        int shutDowns = 0;
        bool kept = false;
        std::vector<std::string> stopping, log;
        GracefulStop stop(driver, clock,
                          {[&](bool keep) {
                               ++shutDowns;
                               kept = keep;
                               pump.raiseAbort();  // the program would end here
                           },
                           [&](const std::string& status) { stopping.push_back(status); },
                           [&](LogLevel, const std::string& text) { log.push_back(text); }});

        int runs = 0;
        kalmar1::testing::ScriptedRegisterWork work(driver);
        work.onRun = [&] {
            ++runs;
            if (!r.duringRun) return RunResult::Completed;
            stop.requested("SIGTERM");
            if (r.again) stop.requested("SIGTERM");
            // A stop never ends a run from outside: the run ends by itself, or by the abort.
            EXPECT_EQ(shutDowns, r.again ? 1 : 0);
            if (r.endless) pump.waitUntil([] { return false; }, 24 * 3600 * 1000);
            return RunResult::Completed;
        };
        WriteWholeFile(data + "/SR_DATI.001", "=T1\r\n");
        WriteWholeFile(data + "/SR_START.001", "x");
        if (r.duringRun) {
            driver.ScanAndRun();
        } else {
            stop.requested("SIGTERM");
        }
        pump.clearAbort();
        // The shut-down comes from the event loop once the run has unwound.
        pump.waitUntil([&] { return shutDowns > 0; }, 10 * 60 * 1000);
        EXPECT_EQ(shutDowns, 1);
        EXPECT_EQ(kept, r.keepFiles);
        EXPECT_EQ(runs, r.duringRun ? 1 : 0);
        EXPECT_EQ(stopping.empty(), !r.duringRun);
        bool logged = false;
        for (const std::string& line : log) logged |= line.find(r.log) != std::string::npos;
        EXPECT_TRUE(logged) << (log.empty() ? "" : log.back());
        if (r.duringRun && !r.again && !r.endless) {
            EXPECT_EQ(ReadWholeFile(data + "/FINESCO.001"), "finesco");
            // Nothing new starts after the run.
            WriteWholeFile(data + "/SR_DATI.001", "=T1\r\n");
            WriteWholeFile(data + "/SR_START.001", "x");
            driver.ScanAndRun();
            driver.onPollTick();
            EXPECT_EQ(runs, 1);
            EXPECT_FALSE(driver.pollingTimerActive());
        }
    }
}

}  // namespace
}  // namespace kalmar1::app
