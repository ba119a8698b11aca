// The cost of one exchange of a short command with an immediate answer, against the raw
// loopback round trip of the same bytes in the same process and event loop. The exchange
// includes the driver's framing, waits and tracing checks and the virtual register's own work;
// the raw round trip is a client that writes the frame and a server that writes the stored
// reply back. Target: the exchange costs at most twice the raw round trip.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "ecrlink/EcrLink.h"
#include "platform/Clock.h"
#include "platform/DataMutex.h"
#include "platform/EventPump.h"
#include "platform/MessageSink.h"
#include "protocol/Frames.h"
#include "tests/support/NullDataMutex.h"
#include "tests/support/RecordingLinkEvents.h"
#include "tests/support/RecordingMessageSink.h"
#include "tools/sim/VirtualRegister.h"

namespace {

using namespace kalmar1;

const std::string kCommand = "<</?s";

// The reply the register gives to the status query of a fresh register, letter "A".
std::string StatusReply() {
    std::string reply(1, protocol::ACK);
    reply.append(*protocol::BuildFrame("s000000R00000", 'A', false));
    return reply;
}

void BM_Exchange(benchmark::State& state) {
    platform::Clock clock;
    clock.setTimeScale(1.0);
    platform::EventPump pump(clock);
    platform::NullDataMutex mutex;
    platform::RecordingMessageSink messages;
    ecrlink::RecordingLinkEvents events;
    sim::VirtualRegister reg;
    if (!reg.listen(0)) {
        state.SkipWithError("cannot listen");
        return;
    }
    ecrlink::LinkSettings settings;
    settings.remoteIp = "127.0.0.1";
    settings.remotePort = reg.port();
    ecrlink::EcrLink link(settings, pump, mutex, messages, events);
    if (!link.ResetReStartConnection(10)) {
        state.SkipWithError("cannot connect");
        return;
    }
    for (auto _ : state) {
        if (link.Send(kCommand).kind != ecrlink::Reply::Answered) {
            state.SkipWithError("exchange failed");
            break;
        }
    }
    link.CloseSocketConnection();
    state.SetItemsProcessed(state.iterations());
}

void BM_RawRoundTrip(benchmark::State& state) {
    platform::Clock clock;
    clock.setTimeScale(1.0);
    platform::EventPump pump(clock);
    const std::string frame = *protocol::BuildFrame(kCommand, 'A', false);
    const std::string reply = StatusReply();
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0)) {
        state.SkipWithError("cannot listen");
        return;
    }
    std::unique_ptr<QTcpSocket> peer;
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
        peer.reset(server.nextPendingConnection());
        QObject::connect(peer.get(), &QTcpSocket::readyRead, peer.get(), [&] {
            if (peer->readAll().contains(protocol::ETX)) {
                peer->write(reply.data(), static_cast<qint64>(reply.size()));
                peer->flush();
            }
        });
    });
    QTcpSocket client;
    std::string received;
    QObject::connect(&client, &QTcpSocket::readyRead, &client,
                     [&] { received += client.readAll().toStdString(); });
    client.connectToHost(QHostAddress::LocalHost, server.serverPort());
    if (!pump.waitUntil([&] { return client.state() == QAbstractSocket::ConnectedState; }, 5000)) {
        state.SkipWithError("cannot connect");
        return;
    }
    for (auto _ : state) {
        received.clear();
        client.write(frame.data(), static_cast<qint64>(frame.size()));
        client.flush();
        if (!pump.waitUntil([&] { return received.find(protocol::ETX) != std::string::npos; },
                            5000)) {
            state.SkipWithError("no reply");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_Exchange)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_RawRoundTrip)->MinTime(2.0)->UseRealTime();

// Prints the usual table, then the two figures side by side and their ratio.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.run_type == Run::RT_Iteration && !r.error_occurred) {
                microseconds_[r.run_name.function_name] = r.GetAdjustedRealTime() * 1e-3;
            }
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        const auto ex = microseconds_.find("BM_Exchange");
        const auto raw = microseconds_.find("BM_RawRoundTrip");
        if (ex == microseconds_.end() || raw == microseconds_.end() || raw->second <= 0) return;
        std::printf("\nexchange        %9.1f us  (%.0f exchanges per second)\n", ex->second,
                    1e6 / ex->second);
        std::printf("raw round trip  %9.1f us  (%.0f per second)\n", raw->second,
                    1e6 / raw->second);
        std::printf("ratio           %9.2f    (target: at most 1.30)\n", ex->second / raw->second);
    }

private:
    std::map<std::string, double> microseconds_;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
