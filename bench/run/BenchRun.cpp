// The run of a request as the host sees it, in real time on loopback:
//   1. pickup latency: SR_START created -> first frame of the run at the register, fast mode
//      (folder watcher) beside slow mode (polling timer), and beside the floor of the parts
//      that must stay, measured here too;
//   2. receipt latency: SR_START created -> FINESCO for a 20-item receipt against a zero-delay
//      register, beside its floor: the raw loopback round trips of the same exchanges plus the
//      flushed journal lines and whole-file replaces the receipt must make, measured here too;
//   3. idle cost: CPU time and resident memory of the headless driver process, fast and slow.
// Figures and ratios are printed; nothing is asserted.
//
//   bench_run [--requests N] [--idle-seconds S] [--driver PATH] [--sim PATH]
// --idle-seconds 0 skips the idle benchmark.

#include <sys/inotify.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "app/Driver.h"
#include "app/StationView.h"
#include "platform/Clock.h"
#include "platform/DataMutex.h"
#include "platform/EventPump.h"
#include "platform/MessageSink.h"
#include "platform/SafeFiles.h"
#include "protocol/Commands.h"
#include "tests/support/NullDataMutex.h"
#include "tests/support/OptionsFile.h"
#include "tests/support/RecordingMessageSink.h"
#include "tools/sim/VirtualRegister.h"

namespace {

using namespace kalmar1;
namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;

double MsBetween(Steady::time_point a, Steady::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

bool WriteFile(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << text;
    return static_cast<bool>(f);
}

// Settings of a station reaching the register on 127.0.0.1:`port`, trace off.
std::string OptionsFile(int port, bool fast) {
    return testing::OptionsFile(
        {{"address", "127.0.0.1"}, {"port", std::to_string(port)}, {"mode", fast ? "F" : "S"}});
}

const char kSale[] = "SALE,N1,P1.20,Q2,:CAFFE;\r\nSALE,N2,P2.50,:CORNETTO;\r\nCASH,V4.90;\r\n";

std::string TwentyItemReceipt() {
    std::string r;
    for (int i = 1; i <= 20; ++i) r += "SALE,N1,P1.00,:ARTICOLO " + std::to_string(i) + ";\r\n";
    return r + "CASH,V20.00;\r\n";
}

struct Summary {
    double median = 0, p90 = 0, min = 0, max = 0;
    std::size_t n = 0;
};

Summary Summarize(std::vector<double> v) {
    Summary s;
    s.n = v.size();
    if (v.empty()) return s;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    s.median = n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    s.p90 = v[static_cast<std::size_t>(std::ceil(0.9 * static_cast<double>(n))) - 1];
    s.min = v.front();
    s.max = v.back();
    return s;
}

// The durable writes a request must make, each measured `n` times in `folder` and added to `d`:
// a journal line flushed to the disk, and a result file replaced whole (temporary file, flush,
// rename). Measured between the requests, so that they meet the disk as the requests do.
struct DurableWrites {
    std::vector<double> flushedLine, replacedFile, removedFile;
};
void MeasureDurableWrites(const std::string& folder, int n, DurableWrites& d) {
    const std::string journal = folder + "/bench-journal.txt", result = folder + "/bench-result";
    for (int i = 0; i < n; ++i) {
        auto t0 = Steady::now();
        platform::WritingFile file;
        platform::FileResult r = file.open(journal, platform::WritingFile::Kind::Append);
        if (r) r = file.write("2026-01-01 00:00:00.000 outcome id=1 result=0 document=1\r\n");
        if (r) r = file.sync();
        file.close();
        d.flushedLine.push_back(MsBetween(t0, Steady::now()));
        t0 = Steady::now();
        platform::ReplaceFile(result, "finesco");
        d.replacedFile.push_back(MsBetween(t0, Steady::now()));
        // A result file of the request before, as the pickup removes SR_OUT.
        t0 = Steady::now();
        fs::remove(result);
        d.removedFile.push_back(MsBetween(t0, Steady::now()));
    }
    // The journal stays, as the driver's does: a line appended to a file that exists.
    fs::remove(result);
}

// The host's file reaching the event loop: from creating a file in a watched folder to the
// watch's descriptor waking the loop, `n` times in `folder`, added to `out`.
void MeasureWatchEvent(const std::string& folder, int n, platform::EventPump& pump,
                       std::vector<double>& out) {
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) return;
    const std::string watched = folder + "/bench-watch";
    fs::create_directories(watched);
    if (inotify_add_watch(fd, watched.c_str(), IN_CREATE | IN_MODIFY | IN_DELETE) >= 0) {
        QSocketNotifier notifier(fd, QSocketNotifier::Read);
        bool woke = false;
        QObject::connect(&notifier, &QSocketNotifier::activated, &notifier, [&] {
            char buf[4096];
            while (::read(fd, buf, sizeof buf) > 0) {
            }
            woke = true;
        });
        for (int i = 0; i < n; ++i) {
            woke = false;
            const auto t0 = Steady::now();
            WriteFile(watched + "/SR_START.001", "1");
            if (!pump.waitUntil([&] { return woke; }, 5000)) break;
            out.push_back(MsBetween(t0, Steady::now()));
            woke = false;
            fs::remove(watched + "/SR_START.001");
            pump.waitUntil([&] { return woke; }, 5000);
        }
    }
    ::close(fd);
    fs::remove_all(watched);
}

// What a receipt must write durably besides its exchanges: the journal's accepted, sale-closed,
// outcome and delivered lines, and SR_OUT and FINESCO. The pickup must write the accepted line.
constexpr int kFlushedLinesPerReceipt = 4;
constexpr int kReplacedFilesPerReceipt = 2;

// A driver and a virtual register in this process, on temporary folders, in real time.
class Station {
public:
    explicit Station(bool fast) : fast_(fast) { clock_.setTimeScale(1.0); }

    bool start() {
        program_ = dir_.path().toStdString() + "/program";
        data_ = dir_.path().toStdString() + "/data";
        fs::create_directories(program_);
        fs::create_directories(data_);
        reg_ = std::make_unique<sim::VirtualRegister>();
        if (!reg_->listen()) return fail("the virtual register cannot listen");
        // Commands are executed as their frame arrives (no processing delay), so the first
        // journal entry of a run marks its first frame.
        // The register preparation only asks (status and sequence letter, with the open
        // receipt policy of these settings): the first other command is the receipt's.
        reg_->setJournalSink([this](const std::string& command) {
            const auto now = Steady::now();
            if (!firstFrame_) {
                firstFrame_ = now;
                if (onFirstFrame_) onFirstFrame_();
            }
            if (!firstCommand_ && command != protocol::ecr::StatusQuery() &&
                command != protocol::ecr::SequenceQuery()) {
                firstCommand_ = now;
            }
        });
        WriteFile(program_ + "/KMCHKCOM.TXT", "1000\r\n");
        WriteFile(program_ + "/KMCHKSCO.TXT", OptionsFile(reg_->port(), fast_));
        app::DriverOptions o;
        o.programDir = program_;
        o.dataDirOverride = data_;
        o.onda = false;
        driver_ = std::make_unique<app::Driver>(o, clock_, pump_, mutex_, messages_, view_);
        if (!driver_->start()) return fail("driver start-up failed");
        if (!pump_.waitUntil([&] { return has("SR_MATR.001"); }, 15000)) {
            return fail("the register was not identified");
        }
        // After the identification the driver runs one restore tick and one scanning tick.
        pump_.pause(2300);
        return true;
    }

    // One request: SR_DATI, then SR_START. Pickup: SR_START created -> first frame at the
    // register; total: SR_START created -> the run has ended with FINESCO written.
    // `firstCommandMs`: SR_START created -> the receipt's first command at the register.
    bool submit(const std::string& commands, double& pickupMs, double& totalMs,
                double* firstCommandMs = nullptr) {
        fs::remove(path("FINESCO.001"));
        WriteFile(path("SR_DATI.001"), commands);
        // The notification of SR_DATI alone is served before the clock starts.
        pump_.pause(20);
        firstFrame_.reset();
        firstCommand_.reset();
        const auto t0 = Steady::now();
        WriteFile(path("SR_START.001"), "1");
        const bool ended = pump_.waitUntil(
            [&] { return !has("SR_START.001") && (has("FINESCO.001") || has("SR_ERR.001")); },
            30000);
        const auto t1 = Steady::now();
        if (!ended) return fail("the request was not run within 30 s");
        if (has("SR_ERR.001")) return fail("the run failed");
        if (!firstFrame_) return fail("no frame reached the register");
        pickupMs = MsBetween(t0, *firstFrame_);
        if (firstCommandMs) {
            if (!firstCommand_) return fail("no command of the receipt reached the register");
            *firstCommandMs = MsBetween(t0, *firstCommand_);
        }
        totalMs = MsBetween(t0, t1);
        return true;
    }

    void setRegisterPort(int port) { driver_->settings().link.remotePort = port; }
    void onFirstFrame(std::function<void()> hook) { onFirstFrame_ = std::move(hook); }
    int registerPort() const { return reg_->port(); }
    platform::EventPump& pump() { return pump_; }
    const std::string& error() const { return error_; }
    const std::string& dataFolder() const { return data_; }

private:
    bool fail(const std::string& what) {
        error_ = what;
        return false;
    }
    std::string path(const std::string& name) const { return data_ + "/" + name; }
    bool has(const std::string& name) const { return fs::exists(path(name)); }

    bool fast_;
    QTemporaryDir dir_;
    std::string program_, data_, error_;
    platform::Clock clock_;
    platform::EventPump pump_{clock_};
    platform::NullDataMutex mutex_;
    platform::RecordingMessageSink messages_;
    app::StationView view_;
    std::unique_ptr<sim::VirtualRegister> reg_;
    std::unique_ptr<app::Driver> driver_;
    std::optional<Steady::time_point> firstFrame_, firstCommand_;
    std::function<void()> onFirstFrame_;
};

// One request sent by the driver and the register's reply to it (empty when none came).
struct Exchange {
    std::string request;
    std::string reply;
};

// Sits between the driver and the register and records the bytes of each direction.
class RecordingProxy {
public:
    bool listen(quint16 target) {
        target_ = target;
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] { accept(); });
        return server_.listen(QHostAddress::LocalHost, 0);
    }
    quint16 port() const { return server_.serverPort(); }

    // Consecutive bytes of one direction merged; each request paired with the reply after it.
    std::vector<Exchange> exchanges() const {
        std::vector<Exchange> out;
        bool lastFromDriver = false;
        for (const auto& [fromDriver, bytes] : log_) {
            if (fromDriver) {
                if (out.empty() || !lastFromDriver) out.push_back({});
                out.back().request += bytes;
            } else if (!out.empty()) {
                out.back().reply += bytes;
            }
            lastFromDriver = fromDriver;
        }
        // Requests whose reply came in pieces around another request stay as recorded.
        return out;
    }

private:
    void accept() {
        QTcpSocket* client = server_.nextPendingConnection();
        auto* upstream = new QTcpSocket(client);
        auto pending = std::make_shared<std::string>();
        QObject::connect(upstream, &QTcpSocket::connected, upstream, [upstream, pending] {
            upstream->write(pending->data(), static_cast<qint64>(pending->size()));
            pending->clear();
        });
        QObject::connect(client, &QTcpSocket::readyRead, client, [this, client, upstream, pending] {
            const QByteArray b = client->readAll();
            log_.push_back({true, b.toStdString()});
            if (upstream->state() == QAbstractSocket::ConnectedState) {
                upstream->write(b);
            } else {
                pending->append(b.toStdString());
            }
        });
        QObject::connect(upstream, &QTcpSocket::readyRead, upstream, [this, client, upstream] {
            const QByteArray b = upstream->readAll();
            log_.push_back({false, b.toStdString()});
            client->write(b);
        });
        QObject::connect(client, &QTcpSocket::disconnected, client, [client, upstream] {
            upstream->disconnectFromHost();
            client->deleteLater();
        });
        QObject::connect(upstream, &QTcpSocket::disconnected, client,
                         [client] { client->disconnectFromHost(); });
        upstream->connectToHost(QHostAddress::LocalHost, target_);
    }

    QTcpServer server_;
    quint16 target_ = 0;
    std::vector<std::pair<bool, std::string>> log_;
};

// A plain server that answers each recorded request with its recorded reply (same bytes,
// same sizes), on loopback.
class ReplayServer {
public:
    explicit ReplayServer(const std::vector<Exchange>& script) : script_(script) {
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] { accept(); });
    }
    bool listen() { return server_.listen(QHostAddress::LocalHost, 0); }
    quint16 port() const { return server_.serverPort(); }
    bool connected() const { return peer_ != nullptr; }
    // Requests received whole so far on the current connection.
    std::size_t served() const { return served_; }

private:
    void accept() {
        peer_.reset(server_.nextPendingConnection());
        got_ = served_ = needed_ = 0;
        QObject::connect(peer_.get(), &QTcpSocket::readyRead, peer_.get(), [this] {
            got_ += static_cast<std::size_t>(peer_->readAll().size());
            while (served_ < script_.size() && got_ >= needed_ + script_[served_].request.size()) {
                needed_ += script_[served_].request.size();
                const std::string& r = script_[served_].reply;
                if (!r.empty()) peer_->write(r.data(), static_cast<qint64>(r.size()));
                ++served_;
            }
        });
    }

    const std::vector<Exchange>& script_;
    QTcpServer server_;
    std::unique_ptr<QTcpSocket> peer_;
    std::size_t got_ = 0, served_ = 0, needed_ = 0;
};

// The same exchanges over a plain socket pair: the client writes each request and waits for
// the reply of the same size. Returns the sum of the round trips in milliseconds, or a
// negative value on failure.
double RawReplay(const std::vector<Exchange>& script, platform::EventPump& pump) {
    ReplayServer server(script);
    if (!server.listen()) return -1;
    QTcpSocket client;
    std::size_t received = 0;
    QObject::connect(&client, &QTcpSocket::readyRead, &client,
                     [&] { received += static_cast<std::size_t>(client.readAll().size()); });
    client.connectToHost(QHostAddress::LocalHost, server.port());
    if (!pump.waitUntil(
            [&] { return client.state() == QAbstractSocket::ConnectedState && server.connected(); },
            5000)) {
        return -1;
    }
    double total = 0;
    std::size_t expected = 0;
    for (const Exchange& e : script) {
        const auto t0 = Steady::now();
        client.write(e.request.data(), static_cast<qint64>(e.request.size()));
        client.flush();
        expected += e.reply.size();
        if (!pump.waitUntil([&] { return received >= expected; }, 5000)) return -1;
        total += MsBetween(t0, Steady::now());
    }
    client.disconnectFromHost();
    return total;
}

// The wire part of a pickup on a plain socket pair: connecting, then the first `frames`
// requests of the script, each after the reply to the one before, until the server holds the
// last of them whole. Milliseconds, or a negative value on failure.
double RawPickup(const std::vector<Exchange>& script, std::size_t frames,
                 platform::EventPump& pump) {
    if (frames == 0 || frames > script.size()) return -1;
    ReplayServer server(script);
    if (!server.listen()) return -1;
    QTcpSocket client;
    std::size_t received = 0;
    QObject::connect(&client, &QTcpSocket::readyRead, &client,
                     [&] { received += static_cast<std::size_t>(client.readAll().size()); });
    const auto t0 = Steady::now();
    client.connectToHost(QHostAddress::LocalHost, server.port());
    if (!pump.waitUntil([&] { return client.state() == QAbstractSocket::ConnectedState; }, 5000))
        return -1;
    std::size_t expected = 0;
    for (std::size_t i = 0; i < frames; ++i) {
        const Exchange& e = script[i];
        client.write(e.request.data(), static_cast<qint64>(e.request.size()));
        client.flush();
        if (i + 1 == frames) break;
        expected += e.reply.size();
        if (!pump.waitUntil([&] { return received >= expected; }, 5000)) return -1;
    }
    if (!pump.waitUntil([&] { return server.served() >= frames; }, 5000)) return -1;
    const double ms = MsBetween(t0, Steady::now());
    client.disconnectFromHost();
    return ms;
}

// The headless driver as a process with its own virtual register process, sampled while idle.
class IdleChild {
public:
    IdleChild(bool fast, std::string driverPath, std::string simPath)
        : fast_(fast), driverPath_(std::move(driverPath)), simPath_(std::move(simPath)) {}

    ~IdleChild() {
        for (QProcess* p : {&driver_, &sim_}) {
            if (p->state() == QProcess::NotRunning) continue;
            p->terminate();
            if (!p->waitForFinished(10000)) p->kill();
            p->waitForFinished(2000);
        }
    }

    bool start(platform::EventPump& pump) {
        const std::string program = dir_.path().toStdString() + "/program";
        data_ = dir_.path().toStdString() + "/data";
        fs::create_directories(program);
        fs::create_directories(data_);
        sim_.setStandardErrorFile(QProcess::nullDevice());
        sim_.start(QString::fromStdString(simPath_), {"--port", "0"});
        std::string out;
        int port = 0;
        const bool listening = pump.waitUntil(
            [&] {
                out += sim_.readAllStandardOutput().toStdString();
                const auto at = out.find("listening on 127.0.0.1:");
                if (at != std::string::npos) port = std::atoi(out.c_str() + at + 23);
                return port > 0 || sim_.state() == QProcess::NotRunning;
            },
            10000);
        if (!listening || port <= 0)
            return fail("the register process did not start (" + simPath_ + ")");
        WriteFile(program + "/KMCHKCOM.TXT", "1000\r\n");
        WriteFile(program + "/KMCHKSCO.TXT", OptionsFile(port, fast_));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("KALMAR1_TIME_SCALE");
        env.insert("KALMAR1_MUTEX_NAME", QString("kalmar1-bench-%1-%2")
                                             .arg(QCoreApplication::applicationPid())
                                             .arg(fast_ ? "fast" : "slow"));
        driver_.setProcessEnvironment(env);
        driver_.setStandardOutputFile(QProcess::nullDevice());
        driver_.setStandardErrorFile(dir_.path() + "/driver.log");
        driver_.start(QString::fromStdString(driverPath_),
                      {"--headless", "--program-dir", QString::fromStdString(program), "--data-dir",
                       QString::fromStdString(data_)});
        if (!driver_.waitForStarted(10000))
            return fail("the driver did not start (" + driverPath_ + ")");
        return true;
    }

    bool identified() const { return fs::exists(data_ + "/SR_MATR.001"); }
    bool running() const { return driver_.state() == QProcess::Running; }

    void sampleStart() {
        ticks0_ = cpuTicks();
        ns0_ = cpuNs();
        t0_ = Steady::now();
    }
    void sampleEnd() {
        ticks1_ = cpuTicks();
        ns1_ = cpuNs();
        t1_ = Steady::now();
        rssKb_ = statusKb("VmRSS:");
        hwmKb_ = statusKb("VmHWM:");
        done_ = true;
    }
    bool done() const { return done_; }
    const std::string& error() const { return error_; }

    double cpuMs() const {
        return static_cast<double>(ticks1_ - ticks0_) * 1000.0 /
               static_cast<double>(::sysconf(_SC_CLK_TCK));
    }
    // The scheduler's own count, in nanoseconds: finer than the 10 ms ticks of utime+stime.
    double schedMs() const { return static_cast<double>(ns1_ - ns0_) / 1e6; }
    double wallMs() const { return MsBetween(t0_, t1_); }
    long rssKb() const { return rssKb_; }
    long hwmKb() const { return hwmKb_; }
    bool fast() const { return fast_; }

private:
    bool fail(const std::string& what) {
        error_ = what;
        return false;
    }
    std::string proc(const char* name) const {
        return "/proc/" + std::to_string(driver_.processId()) + "/" + name;
    }
    // utime + stime in clock ticks.
    long cpuTicks() const {
        std::ifstream f(proc("stat"));
        std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        const auto close = text.rfind(')');
        if (close == std::string::npos) return -1;
        std::istringstream rest(text.substr(close + 2));
        std::string field;
        long utime = 0, stime = 0;
        // After the name: state is field 3; utime and stime are fields 14 and 15.
        for (int n = 3; n <= 15 && rest >> field; ++n) {
            if (n == 14) utime = std::atol(field.c_str());
            if (n == 15) stime = std::atol(field.c_str());
        }
        return utime + stime;
    }
    // Time on a CPU in nanoseconds, summed over the process's threads.
    long long cpuNs() const {
        long long sum = 0;
        std::error_code ec;
        for (const auto& task : fs::directory_iterator(proc("task"), ec)) {
            std::ifstream f(task.path() / "schedstat");
            long long ns = 0;
            if (f >> ns) sum += ns;
        }
        return sum;
    }
    long statusKb(const std::string& key) const {
        std::ifstream f(proc("status"));
        std::string line;
        while (std::getline(f, line)) {
            if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + key.size());
        }
        return -1;
    }

    bool fast_;
    std::string driverPath_, simPath_, data_, error_;
    QTemporaryDir dir_;
    QProcess sim_, driver_;
    long ticks0_ = 0, ticks1_ = 0, rssKb_ = -1, hwmKb_ = -1;
    long long ns0_ = 0, ns1_ = 0;
    Steady::time_point t0_, t1_;
    bool done_ = false;
};

void PrintRow(const char* label, const Summary& s) {
    std::printf("  %-34s %9.2f %9.2f %9.2f %9.2f %5zu\n", label, s.median, s.p90, s.min, s.max,
                s.n);
}

void PrintHeader() {
    std::printf("  %-34s %9s %9s %9s %9s %5s\n", "", "median ms", "p90 ms", "min ms", "max ms",
                "n");
}

int Main(int argc, char** argv) {
    int requests = 20;
    int idleSeconds = 60;
    std::string binary = KALMAR1_BENCH_BINARY_DIR;
    std::string driverPath = binary + "/app/kalmar1";
    std::string simPath = binary + "/tools/sim/kalmar1-sim";
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--requests" && hasValue) {
            requests = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--idle-seconds" && hasValue) {
            idleSeconds = std::max(0, std::atoi(argv[++i]));
        } else if (a == "--driver" && hasValue) {
            driverPath = argv[++i];
        } else if (a == "--sim" && hasValue) {
            simPath = argv[++i];
        } else {
            std::fprintf(
                stderr,
                "usage: %s [--requests N] [--idle-seconds S] [--driver PATH] [--sim PATH]\n",
                argv[0]);
            return 2;
        }
    }

    platform::Clock clock;
    clock.setTimeScale(1.0);
    platform::EventPump pump(clock);
    int status = 0;

    // 3 starts first: the idle processes sit idle while 1 and 2 run in this process.
    std::vector<std::unique_ptr<IdleChild>> idle;
    constexpr int kSettleMs = 3000;
    if (idleSeconds > 0) {
        for (bool fast : {true, false}) {
            auto child = std::make_unique<IdleChild>(fast, driverPath, simPath);
            if (!child->start(pump)) {
                std::fprintf(stderr, "idle (%s): %s\n", fast ? "fast" : "slow",
                             child->error().c_str());
                status = 1;
                continue;
            }
            idle.push_back(std::move(child));
        }
        const bool ready = pump.waitUntil(
            [&] {
                return std::all_of(idle.begin(), idle.end(),
                                   [](const auto& c) { return c->identified(); });
            },
            20000);
        if (!ready) {
            std::fprintf(stderr, "idle: a driver process did not identify its register\n");
            status = 1;
        }
        // Sampled by timers, which also fire inside the waits of benchmarks 1 and 2. The settle
        // time lets the post-identification restore and scanning ticks pass.
        for (auto& c : idle) {
            IdleChild* p = c.get();
            QTimer::singleShot(kSettleMs, Qt::PreciseTimer, [p] { p->sampleStart(); });
            QTimer::singleShot(kSettleMs + idleSeconds * 1000, Qt::PreciseTimer,
                               [p] { p->sampleEnd(); });
        }
        std::fprintf(stderr, "idle: sampling %d s of idle driver processes in the background\n",
                     idleSeconds);
    }

    // 1 and 2 against the fast station, then 1 against the slow one.
    std::vector<double> fastPickup, slowPickup, receiptTotal, receiptPickup, rawSum;
    std::vector<double> fastFirstCommand, rawPickup, watchEvent;
    std::size_t framesToFirst = 0;
    std::size_t exchangeCount = 0;
    // The floors' parts, each measured between the requests whose figures they stand beside.
    DurableWrites pickupDurable, receiptDurable;
    {
        Station fast(true);
        if (!fast.start()) {
            std::fprintf(stderr, "fast station: %s\n", fast.error().c_str());
            return 1;
        }
        double pickup = 0, total = 0;
        fast.submit(kSale, pickup, total);  // warm-up
        fast.pump().pause(100);

        // The exchanges of one receipt, recorded through a proxy on a run that is not measured.
        const std::string receipt = TwentyItemReceipt();
        RecordingProxy proxy;
        std::vector<Exchange> script;
        if (proxy.listen(static_cast<quint16>(fast.registerPort()))) {
            fast.setRegisterPort(proxy.port());
            // The frames the driver sends up to the first one the register executes.
            fast.onFirstFrame([&] { framesToFirst = proxy.exchanges().size(); });
            if (fast.submit(receipt, pickup, total)) script = proxy.exchanges();
            fast.onFirstFrame({});
            fast.setRegisterPort(fast.registerPort());
        }
        exchangeCount = script.size();
        if (script.empty()) {
            std::fprintf(stderr, "receipt: the exchanges could not be recorded\n");
            status = 1;
        }
        fast.pump().pause(100);
        std::fprintf(stderr, "pickup, fast mode: %d requests\n", requests);
        for (int i = 0; i < requests; ++i) {
            double firstCommand = 0;
            if (!fast.submit(kSale, pickup, total, &firstCommand)) {
                std::fprintf(stderr, "fast pickup: %s\n", fast.error().c_str());
                status = 1;
                break;
            }
            fastPickup.push_back(pickup);
            fastFirstCommand.push_back(firstCommand);
            fast.pump().pause(100);
            MeasureDurableWrites(fast.dataFolder(), 1, pickupDurable);
            MeasureWatchEvent(fast.dataFolder(), 1, fast.pump(), watchEvent);
            const double rawFirst =
                script.empty() ? -1 : RawPickup(script, framesToFirst, fast.pump());
            if (rawFirst < 0) {
                std::fprintf(stderr, "pickup: the raw connection and first frames failed\n");
                status = 1;
                break;
            }
            rawPickup.push_back(rawFirst);
            fast.pump().pause(50);
        }

        fast.pump().pause(100);
        std::fprintf(stderr, "receipt, fast mode: %d receipts of 20 items\n", requests);
        for (int i = 0; i < requests && !script.empty(); ++i) {
            if (!fast.submit(receipt, pickup, total)) {
                std::fprintf(stderr, "receipt: %s\n", fast.error().c_str());
                status = 1;
                break;
            }
            receiptTotal.push_back(total);
            receiptPickup.push_back(pickup);
            fast.pump().pause(100);
            const double raw = RawReplay(script, fast.pump());
            if (raw < 0) {
                std::fprintf(stderr, "receipt: the raw replay failed\n");
                status = 1;
                break;
            }
            rawSum.push_back(raw);
            MeasureDurableWrites(fast.dataFolder(), 1, receiptDurable);
            fast.pump().pause(50);
        }
    }
    {
        Station slow(false);
        if (!slow.start()) {
            std::fprintf(stderr, "slow station: %s\n", slow.error().c_str());
            return 1;
        }
        // Requests come at a random moment of the timer's cadence: after the run, the restore
        // tick (1 s) and the first scanning tick (1 s later), plus up to one interval.
        std::mt19937 random(12345);
        std::uniform_int_distribution<int> phase(0, 999);
        std::fprintf(stderr, "pickup, slow mode: %d requests (about 3 s each)\n", requests);
        for (int i = 0; i < requests; ++i) {
            double pickup = 0, total = 0;
            if (!slow.submit(kSale, pickup, total)) {
                std::fprintf(stderr, "slow pickup: %s\n", slow.error().c_str());
                status = 1;
                break;
            }
            slowPickup.push_back(pickup);
            slow.pump().pause(2100 + phase(random));
        }
    }

    if (!idle.empty()) {
        pump.waitUntil(
            [&] {
                return std::all_of(idle.begin(), idle.end(),
                                   [](const auto& c) { return c->done(); });
            },
            static_cast<std::int64_t>(kSettleMs + idleSeconds * 1000 + 30000));
    }

    const Summary fp = Summarize(fastPickup), sp = Summarize(slowPickup);
    const Summary fc = Summarize(fastFirstCommand), rawFirst = Summarize(rawPickup),
                  event = Summarize(watchEvent), removal = Summarize(pickupDurable.removedFile),
                  pickupLine = Summarize(pickupDurable.flushedLine);
    const Summary rt = Summarize(receiptTotal), rp = Summarize(receiptPickup),
                  raw = Summarize(rawSum);
    std::vector<double> runOnly;
    for (std::size_t i = 0; i < receiptTotal.size(); ++i)
        runOnly.push_back(receiptTotal[i] - receiptPickup[i]);
    const Summary ro = Summarize(runOnly);
    const Summary line = Summarize(receiptDurable.flushedLine),
                  replace = Summarize(receiptDurable.replacedFile);
    const double pickupFloor = event.median + pickupLine.median + rawFirst.median;
    const double receiptFloor = raw.median + kFlushedLinesPerReceipt * line.median +
                                kReplacedFilesPerReceipt * replace.median;

    std::printf("\nKalmar1 run benchmarks (real time, loopback)\n\n");
    std::printf("1. Pickup latency: SR_START created -> first frame of the run at the register\n");
    PrintHeader();
    PrintRow("fast mode (folder watcher)", fp);
    PrintRow("  to the receipt's first command", fc);
    PrintRow("slow mode (polling, 1000 ms)", sp);
    if (fp.median > 0) std::printf("  slow / fast median: %.1f x\n", sp.median / fp.median);
    std::printf("\n  Pickup floor: the parts that must stay, measured in this run\n");
    PrintHeader();
    PrintRow("host's file -> watch wakes the loop", event);
    PrintRow("accepted line, appended and flushed", pickupLine);
    char wire[64];
    std::snprintf(wire, sizeof wire, "connect + %zu frames, raw loopback", framesToFirst);
    PrintRow(wire, rawFirst);
    std::printf("  floor (sum of the medians): %.3f ms;  fast mode / floor median: %.2f x\n",
                pickupFloor, pickupFloor > 0 ? fp.median / pickupFloor : 0.0);
    PrintRow("also done now: old SR_OUT removed", removal);
    std::printf("  target: fast mode median <= 1 ms -> %s (the floor alone: %.3f ms)\n\n",
                fp.n && fp.median <= 1 ? "met" : "NOT met", pickupFloor);

    std::printf("2. Receipt latency: 20 items, SR_START created -> FINESCO, zero-delay register\n");
    PrintHeader();
    PrintRow("driver, SR_START -> FINESCO", rt);
    PrintRow("  of which pickup", rp);
    PrintRow("  of which the run (first frame on)", ro);
    PrintRow("raw loopback, same exchanges", raw);
    std::printf("  exchanges per receipt: %zu\n", exchangeCount);
    if (raw.median > 0) {
        std::printf("  driver / raw median: %.1f x;  run only / raw median: %.1f x\n",
                    rt.median / raw.median, ro.median / raw.median);
    }
    std::printf("\n  Durable writes on the data folder's file system\n");
    PrintHeader();
    PrintRow("journal line, appended and flushed", line);
    PrintRow("result file, replaced whole", replace);
    std::printf("  floor: raw exchanges + %d flushed lines + %d replaced files = %.3f ms\n",
                kFlushedLinesPerReceipt, kReplacedFilesPerReceipt, receiptFloor);
    if (receiptFloor > 0)
        std::printf("  driver / floor median: %.2f x\n", rt.median / receiptFloor);
    std::printf("  target: median <= 2 x floor -> %s\n\n",
                rt.n && rt.median <= 2 * receiptFloor ? "met" : "NOT met");

    if (idleSeconds > 0) {
        std::printf("3. Idle cost of `kalmar1 --headless` over %d idle seconds (/proc)\n",
                    idleSeconds);
        std::printf("  %-6s %7s %12s %13s %12s %9s %9s\n", "mode", "wall s", "cpu ms ticks",
                    "cpu ms sched", "% of a core", "VmRSS MB", "VmHWM MB");
        double fastPct = -1, fastRss = -1, slowPct = -1;
        for (const auto& c : idle) {
            if (!c->done()) {
                std::printf("  %-10s not sampled (%s)\n", c->fast() ? "fast" : "slow",
                            c->running() ? "still running" : "the process ended");
                status = 1;
                continue;
            }
            const double pct = c->wallMs() > 0 ? 100.0 * c->schedMs() / c->wallMs() : 0;
            const double rss = static_cast<double>(c->rssKb()) / 1024.0;
            std::printf("  %-6s %7.1f %12.0f %13.3f %11.4f%% %9.1f %9.1f\n",
                        c->fast() ? "fast" : "slow", c->wallMs() / 1000.0, c->cpuMs(), c->schedMs(),
                        pct, rss, static_cast<double>(c->hwmKb()) / 1024.0);
            (c->fast() ? fastPct : slowPct) = pct;
            if (c->fast()) fastRss = rss;
        }
        if (fastPct > 0 && slowPct > 0)
            std::printf("  slow / fast cpu: %.1f x\n", slowPct / fastPct);
        std::printf(
            "  %% of a core from the scheduler's count (task/*/schedstat, ns); utime+stime ticks "
            "are %.0f ms\n",
            1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK)));
        std::printf("  target: fast mode < 0.1%% of a core -> %s;  resident memory < 30 MB -> %s\n",
                    fastPct >= 0 && fastPct < 0.1 ? "met" : "NOT met",
                    fastRss >= 0 && fastRss < 30 ? "met" : "NOT met");
    }
    std::fflush(stdout);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    return Main(argc, argv);
}
