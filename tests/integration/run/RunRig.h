#pragma once

// The driver in-process against the virtual register over loopback TCP, with real files in a
// temporary data folder: what every end-to-end test of the run cycle starts from.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>

#include "app/Driver.h"
#include "app/RequestFiles.h"
#include "app/StationView.h"
#include "platform/Clock.h"
#include "platform/DataMutex.h"
#include "platform/EventPump.h"
#include "platform/MessageSink.h"
#include "platform/SafeFiles.h"
#include "tests/support/NullDataMutex.h"
#include "tests/support/QtApp.h"
#include "tests/support/RecordingMessageSink.h"
#include "tools/sim/VirtualRegister.h"

namespace kalmar1::app {

namespace fs = std::filesystem;
using sim::Fault;

constexpr double kScale = 0.01;

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            out.push_back(text.substr(start));
            break;
        }
        out.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return out;
}

inline bool Contains(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

// Writes that fail as on a full disk while `full` is set: a data folder that fills up and is
// freed again.
struct SwitchableDisk : platform::FileIo {
    bool full = false;
    ssize_t write(int fd, const char* d, std::size_t n) override {
        if (full) {
            errno = ENOSPC;
            return -1;
        }
        return platform::FileIo::write(fd, d, n);
    }
};

class RunCycle : public ::testing::Test {
protected:
    void SetUp() override {
        testing::EnsureQtApp();
        clock.setTimeScale(kScale);
        program = dir.path().toStdString() + "/program";
        data = dir.path().toStdString() + "/data";
        fs::create_directories(program);
        fs::create_directories(data);
    }

    // Starts the register and the driver; `configure` may change the settings before start-up
    // completes its reading (they are applied on top of the files).
    void start(sim::SimOptions options = {}, std::function<void(Settings&)> configure = {}) {
        options.timeScale = kScale;
        reg = std::make_unique<sim::VirtualRegister>(options);
        ASSERT_TRUE(reg->listen());
        WriteWholeFile(program + "/KMCHKCOM.TXT", channels + "\r\n");
        DriverOptions o;
        o.programDir = program;
        o.dataDirOverride = data;
        o.onda = false;
        driver = std::make_unique<Driver>(o, clock, pump, mutex, messages, view);
        ASSERT_TRUE(driver->start());
        Settings& s = driver->settings();
        s.link.remoteIp = "127.0.0.1";
        s.link.remotePort = reg->port();
        s.link.connectionTimeoutIndex = 0;
        s.openReceiptPolicy = 2;
        s.fastMode = false;
        if (configure) configure(s);
    }

    // Waits in real milliseconds (the pump counts in the rules' milliseconds, scaled).
    bool waitReal(const std::function<bool()>& condition, int realMs) {
        return pump.waitUntil(condition, static_cast<std::int64_t>(realMs / kScale));
    }

    // One scan by hand: identifies unidentified channels or runs the first request.
    void scan() { driver->ScanAndRun(); }

    void identify() {
        scan();
        ASSERT_TRUE(fs::exists(data + "/SR_MATR.001")) << "identification failed";
    }

    void submit(const std::string& commands, int channel = 1) {
        WriteWholeFile(data + "/" + ChannelFileName("SR_DATI", channel), commands);
        WriteWholeFile(data + "/" + ChannelFileName("SR_START", channel), "1");
    }

    std::string read(const std::string& name) const { return ReadWholeFile(data + "/" + name); }
    bool has(const std::string& name) const { return fs::exists(data + "/" + name); }
    std::vector<std::string> out(int channel = 1) const {
        return Lines(read(ChannelFileName("SR_OUT", channel)));
    }
    // The commands the register executed since `from`.
    std::vector<std::string> journalFrom(std::size_t from) const {
        const auto& j = reg->journal();
        return std::vector<std::string>(
            j.begin() + static_cast<std::ptrdiff_t>(std::min(from, j.size())), j.end());
    }

    QTemporaryDir dir;
    std::string program, data;
    std::string channels = "1000";
    platform::Clock clock;
    platform::EventPump pump{clock};
    platform::NullDataMutex mutex;
    platform::RecordingMessageSink messages;
    StationView view;
    std::unique_ptr<sim::VirtualRegister> reg;
    std::unique_ptr<Driver> driver;
};

}  // namespace kalmar1::app
