#pragma once

// A link wired to a virtual register on a loopback port, with a fixed clock, a temporary data
// folder and recording doubles for the program's side.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <memory>
#include <string>
#include <vector>

#include "ecrlink/EcrLink.h"
#include "platform/Clock.h"
#include "platform/DataMutex.h"
#include "platform/EventPump.h"
#include "platform/MessageSink.h"
#include "protocol/Frames.h"
#include "tests/support/FixedClock.h"
#include "tests/support/RecordingLinkEvents.h"
#include "tests/support/RecordingMessageSink.h"
#include "tools/sim/VirtualRegister.h"

namespace kalmar1::ecrlink::testing {

// The tests speak the register's language as the link does.
using namespace kalmar1::protocol;

// Every duration of the link and the register shrinks by this factor: a 3000 ms reply wait
// lasts 150 ms, still far above a loopback round trip on a busy machine.
inline constexpr double kTestTimeScale = 0.05;

inline void EnsureApplication() {
    static int argc = 1;
    static char name[] = "ecrlink_integration_test";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance() == nullptr) new QCoreApplication(argc, argv);
}

// A data mutex that counts, and can be told to refuse: as busy, or as unusable with `cause`.
class CountingMutex : public platform::DataMutex {
public:
    bool acquire(int toutInSec) override {
        ++acquired;
        return !refuse && toutInSec >= 1;
    }
    void release() override { ++released; }
    std::string error() const override { return refuse ? cause : std::string(); }
    bool refuse = false;
    std::string cause;
    int acquired = 0;
    int released = 0;
};

inline std::string ReadFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return "<missing " + path.toStdString() + ">";
    return f.readAll().toStdString();
}

// The trace lines of a file, without their CR LF.
inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    while (from < text.size()) {
        const std::size_t end = text.find("\r\n", from);
        if (end == std::string::npos) {
            lines.push_back(text.substr(from));
            break;
        }
        lines.push_back(text.substr(from, end - from));
        from = end + 2;
    }
    return lines;
}

inline int CountContaining(const std::vector<std::string>& lines, const std::string& part) {
    int n = 0;
    for (const auto& l : lines) n += l.find(part) != std::string::npos ? 1 : 0;
    return n;
}

// 5 December 2026, 11:46:20.123 local (UTC + 1), 10:46:20.123 UTC.
inline constexpr platform::DateTime kLocal{2026, 12, 5, 11, 46, 20, 123};
inline constexpr platform::DateTime kUtc{2026, 12, 5, 10, 46, 20, 123};
inline const std::string kStamp = "20261205_114620.123 <--> ";

struct Rig {
    explicit Rig(sim::SimOptions options = {}, double scale = kTestTimeScale) {
        clock.setTimeScale(scale);
        options.timeScale = scale;
        settings.dieBold = options.dieBold;
        reg = std::make_unique<sim::VirtualRegister>(options);
        EXPECT_TRUE(reg->listen(0));
        EXPECT_TRUE(dir.isValid());
        settings.remoteIp = "127.0.0.1";
        settings.remotePort = reg->port();
        settings.dataFolder = dir.path().toStdString();
        settings.onda = false;
    }

    // Sends one command.
    ExchangeResult send(const std::string& command, Wait wait = Wait::Completion) {
        return link.Send(command, wait);
    }
    bool connect() { return link.ResetReStartConnection(settings.connectionTimeoutSeconds()); }

    std::string traceText() { return ReadFile(QString::fromStdString(link.trace().path())); }
    std::vector<std::string> traceLines() { return Lines(traceText()); }
    QString keepAlivePath() const { return dir.path() + "/TRACE_KEEPALIVE.TXT"; }
    std::vector<std::string> keepAliveLines() { return Lines(ReadFile(keepAlivePath())); }

    // The answer frame the register sends for `data` with `letter`.
    std::string answerFrame(const std::string& data, char letter) const {
        return *BuildFrame(data, letter, settings.dieBold);
    }

    struct Application {
        Application() { EnsureApplication(); }
    } application;
    QTemporaryDir dir;
    platform::FixedClock clock{kLocal, kUtc};
    platform::EventPump pump{clock};
    CountingMutex mutex;
    platform::RecordingMessageSink messages;
    RecordingLinkEvents events;
    LinkSettings settings;
    EcrLink link{settings, pump, mutex, messages, events};
    std::unique_ptr<sim::VirtualRegister> reg;
};

}  // namespace kalmar1::ecrlink::testing
