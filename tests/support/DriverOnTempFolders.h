#pragma once

// A fixture for tests that look at a driver's files: the driver runs in this process on a
// temporary program folder and data folder, with a free lock, a recording message sink and no
// window. Time runs at a thousandth, for the pauses of shut-down.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>
#include <memory>
#include <string>

#include "app/Driver.h"
#include "app/StationView.h"
#include "platform/Clock.h"
#include "platform/EventPump.h"
#include "tests/support/NullDataMutex.h"
#include "tests/support/QtApp.h"
#include "tests/support/RecordingMessageSink.h"

namespace kalmar1::testing {

class DriverOnTempFolders : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureQtApp();
        clock.setTimeScale(0.001);
        ASSERT_TRUE(dir.isValid());
        program = dir.path().toStdString() + "/program";
        data = dir.path().toStdString() + "/data";
        std::filesystem::create_directories(program);
        std::filesystem::create_directories(data);
    }

    // A driver on the folders, started.
    std::unique_ptr<app::Driver> start() {
        app::DriverOptions o;
        o.programDir = program;
        o.dataDirOverride = data;
        auto d = std::make_unique<app::Driver>(o, clock, pump, mutex, messages, view);
        EXPECT_TRUE(d->start());
        return d;
    }

    QTemporaryDir dir;
    std::string program, data;
    platform::Clock clock;
    platform::EventPump pump{clock};
    platform::NullDataMutex mutex;
    platform::RecordingMessageSink messages;
    app::StationView view;
};

}  // namespace kalmar1::testing
