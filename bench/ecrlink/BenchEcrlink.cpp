// The cost of one exchange of a short command with an immediate answer, against the raw
// loopback round trip of the same bytes in the same process and event loop. The exchange
// includes the driver's framing, waits and tracing checks and the virtual register's own work;
// the raw round trip is a client that writes the frame and a server that writes the stored
// reply back, both on plain sockets (the client's unbuffered, like the link's). Target: the
// exchange costs at most 1.3 times the raw round trip.
//
// A third figure runs the same exchange against the raw round trip's server, which answers
// every frame with the stored reply: it is the link's own cost, without the register's work
// (reading the command, executing it and building its answer).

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

// A server on a loopback port that answers every frame with the status reply, as it is stored:
// no command is read or executed.
class StoredReplyServer {
public:
    bool listen() {
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
            peer_.reset(server_.nextPendingConnection());
            QObject::connect(peer_.get(), &QTcpSocket::readyRead, peer_.get(), [this] {
                if (peer_->readAll().contains(protocol::ETX)) {
                    peer_->write(reply_.data(), static_cast<qint64>(reply_.size()));
                    peer_->flush();
                }
            });
        });
        return server_.listen(QHostAddress::LocalHost, 0);
    }
    quint16 port() const { return server_.serverPort(); }

private:
    const std::string reply_ = StatusReply();
    QTcpServer server_;
    std::unique_ptr<QTcpSocket> peer_;
};

// Exchanges through EcrLink with the register on `port` until the benchmark has enough.
void RunExchanges(benchmark::State& state, platform::EventPump& pump, quint16 port) {
    platform::NullDataMutex mutex;
    platform::RecordingMessageSink messages;
    ecrlink::RecordingLinkEvents events;
    ecrlink::LinkSettings settings;
    settings.remoteIp = "127.0.0.1";
    settings.remotePort = port;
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

void BM_Exchange(benchmark::State& state) {
    platform::Clock clock;
    clock.setTimeScale(1.0);
    platform::EventPump pump(clock);
    sim::VirtualRegister reg;
    if (!reg.listen(0)) {
        state.SkipWithError("cannot listen");
        return;
    }
    RunExchanges(state, pump, reg.port());
}

void BM_ExchangeStoredReply(benchmark::State& state) {
    platform::Clock clock;
    clock.setTimeScale(1.0);
    platform::EventPump pump(clock);
    StoredReplyServer server;
    if (!server.listen()) {
        state.SkipWithError("cannot listen");
        return;
    }
    RunExchanges(state, pump, server.port());
}

void BM_RawRoundTrip(benchmark::State& state) {
    platform::Clock clock;
    clock.setTimeScale(1.0);
    platform::EventPump pump(clock);
    const std::string frame = *protocol::BuildFrame(kCommand, 'A', false);
    StoredReplyServer server;
    if (!server.listen()) {
        state.SkipWithError("cannot listen");
        return;
    }
    // Unbuffered, as the link's socket is: the raw round trip stays the least a client on this
    // event loop can do.
    QTcpSocket client;
    std::string received;
    QObject::connect(&client, &QTcpSocket::readyRead, &client, [&] {
        char chunk[4096];
        const qint64 n = client.read(chunk, sizeof chunk);
        if (n > 0) received.append(chunk, static_cast<std::size_t>(n));
    });
    client.connectToHost(QHostAddress::LocalHost, server.port(),
                         QIODevice::ReadWrite | QIODevice::Unbuffered);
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
BENCHMARK(BM_ExchangeStoredReply)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_RawRoundTrip)->MinTime(2.0)->UseRealTime();

// Prints the usual table, then the figures side by side and their ratios to the raw round trip.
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
        const auto stored = microseconds_.find("BM_ExchangeStoredReply");
        const auto raw = microseconds_.find("BM_RawRoundTrip");
        if (ex == microseconds_.end() || raw == microseconds_.end() || raw->second <= 0) return;
        std::printf("\nexchange        %9.1f us  (%.0f exchanges per second)\n", ex->second,
                    1e6 / ex->second);
        if (stored != microseconds_.end()) {
            std::printf("  stored reply  %9.1f us  (the link alone, without the register's work)\n",
                        stored->second);
        }
        std::printf("raw round trip  %9.1f us  (%.0f per second)\n", raw->second,
                    1e6 / raw->second);
        std::printf("ratio           %9.2f    (target: at most 1.30)\n", ex->second / raw->second);
        if (stored != microseconds_.end()) {
            std::printf("  stored reply  %9.2f\n", stored->second / raw->second);
        }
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
