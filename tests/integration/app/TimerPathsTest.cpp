// A timer value reaches the driver three ways: KMTIMER1.TXT at start-up, the timer field
// ("Set timer") and the control command. Each must give the same interval and arm the polling
// timer with it, never below the floor: a 0 ms interval would spin an idle driver.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>

#include "app/ControlServer.h"
#include "app/Driver.h"
#include "app/RequestFiles.h"
#include "app/Settings.h"
#include "app/StationView.h"
#include "platform/Clock.h"
#include "platform/DataMutex.h"
#include "platform/EventPump.h"
#include "platform/MessageSink.h"
#include "tests/support/DriverOnTempFolders.h"

namespace kalmar1::app {
namespace {

namespace fs = std::filesystem;

class TimerPaths : public testing::DriverOnTempFolders {};

enum class Path { StartUpFile, TimerField, ControlCommand };

TEST_F(TimerPaths, EveryPathGivesTheSameIntervalNeverBelowTheFloor) {
    const auto enter = [this](Path path, const std::string& value) {
        if (path == Path::StartUpFile) WriteWholeFile(program + "/KMTIMER1.TXT", value + "\r\n");
        std::unique_ptr<Driver> d = start();
        if (path == Path::TimerField) d->changePollInterval(value);
        if (path == Path::ControlCommand) {
            const StatusProvider noStatus = [](bool) { return ControlReply{}; };
            const ControlReply reply = HandleControlCommand(*d, noStatus, "timer " + value);
            EXPECT_EQ(reply.exitCode, 0) << reply.text;
        }
        return d;
    };
    const struct {
        Path path;
        const char* name;
    } paths[] = {
        {Path::StartUpFile, "start-up file"},
        {Path::TimerField, "timer field"},
        {Path::ControlCommand, "control command"},
    };
    const struct {
        const char* value;
        int intervalMs;
    } values[] = {
        {"0.0001", kMinPollingIntervalMs},
        {"0.05", kMinPollingIntervalMs},
        {"0.1", 100},
        {"0.5", 500},
        {"5", 5000},
        {"75", 60000},
        {"250", 250},
        {"90000", 60000},
    };
    for (const auto& path : paths) {
        for (const auto& v : values) {
            std::unique_ptr<Driver> d = enter(path.path, v.value);
            const std::string where = std::string(path.name) + ": " + v.value;
            EXPECT_EQ(d->pollingTimerIntervalMs(), v.intervalMs) << where;
            EXPECT_EQ(d->trigger().armedIntervalMs(), v.intervalMs) << where;
            d->stop();
            // What the path stored gives the same interval at the next start.
            d.reset();
            d = start();
            EXPECT_EQ(d->pollingTimerIntervalMs(), v.intervalMs) << where << " after a restart";
            d->stop();
            fs::remove(program + "/KMTIMER1.TXT");
        }
    }
}

}  // namespace
}  // namespace kalmar1::app
