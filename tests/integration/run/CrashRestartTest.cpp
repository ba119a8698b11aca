// A driver killed with SIGKILL in the middle of a receipt, then started again: the host is told
// that its request was cut short, the journal settles what the register did, no fiscal command
// is executed twice, and the next request is served as the open-receipt policy says. A driver
// stopped with SIGTERM in the middle of a receipt finishes it first.
//
// The driver runs as a child process; the virtual register runs in this process, and its
// journal sink kills the driver the moment the register executes the command of the row.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>

#include "app/RequestFiles.h"
#include "app/ResultTexts.h"
#include "app/RunResult.h"
#include "platform/Clock.h"
#include "platform/EventPump.h"
#include "tests/support/OptionsFile.h"
#include "tests/support/QtApp.h"
#include "tools/paysim/PaymentServiceSim.h"
#include "tools/sim/VirtualRegister.h"

namespace kalmar1::app {
namespace {

namespace fs = std::filesystem;

constexpr double kScale = 0.01;
const char kSale[] = "SALE,N1,P1.20,Q2,:CAFFE;\r\nSALE,N2,P2.50,:CORNETTO;\r\nCASH,V4.90;\r\n";

class CrashRestart : public ::testing::Test {
protected:
    void SetUp() override {
        testing::EnsureQtApp();
        clock.setTimeScale(kScale);
        program = dir.path().toStdString() + "/program";
        data = dir.path().toStdString() + "/data";
        fs::create_directories(program);
        fs::create_directories(data);
        sim::SimOptions options;
        options.timeScale = kScale;
        options.processingMs = 300;
        reg = std::make_unique<sim::VirtualRegister>(options);
        ASSERT_TRUE(reg->listen());
    }
    void TearDown() override { stop(); }

    void settings(int policy, const std::string& paymentService = {}) {
        // Policy, the register on this process's port with a 10 s connection time-out, fast
        // mode; everything else at its default.
        WriteWholeFile(program + "/KMCHKSCO.TXT",
                       kalmar1::testing::OptionsFile({{"policy", std::to_string(policy)},
                                                      {"address", "127.0.0.1"},
                                                      {"timeout", "0"},
                                                      {"port", std::to_string(reg->port())},
                                                      {"mode", "F"},
                                                      {"payment", paymentService}}));
        WriteWholeFile(program + "/KMCHKCOM.TXT", "1000\r\n");
    }

    // A register whose commands take `ms` each (in the rules' milliseconds).
    void slowRegister(int ms) {
        sim::SimOptions options;
        options.timeScale = kScale;
        options.processingMs = ms;
        reg = std::make_unique<sim::VirtualRegister>(options);
        ASSERT_TRUE(reg->listen());
    }

    // Starts the driver and waits, servicing this process's events (the register), until it
    // is ready and has identified the register.
    bool startDriver() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("KALMAR1_MUTEX_NAME",
                   QString("/kalmar1-crash-%1").arg(QCoreApplication::applicationPid()));
        env.insert("KALMAR1_TIME_SCALE", QString::number(kScale));
        driver = std::make_unique<QProcess>();
        driver->setProcessEnvironment(env);
        driver->start(KALMAR1_EXE, {"--headless", "--program-dir", QString::fromStdString(program),
                                    "--data-dir", QString::fromStdString(data)});
        if (!driver->waitForStarted(10000)) return false;
        log.clear();
        const bool ready =
            waitReal([&] { return driverLog().find("state: ready") != std::string::npos; }, 20000);
        return ready && waitReal([&] { return fs::exists(data + "/SR_MATR.001"); }, 20000);
    }

    // What the running driver has logged since it started.
    const std::string& driverLog() {
        if (driver) log += driver->readAllStandardError().toStdString();
        return log;
    }

    void stop() {
        if (!driver) return;
        if (driver->state() != QProcess::NotRunning) {
            driver->kill();
            driver->waitForFinished(5000);
        }
        driver.reset();
    }

    bool waitReal(const std::function<bool()>& condition, int realMs) {
        return pump.waitUntil(condition, static_cast<std::int64_t>(realMs / kScale));
    }

    // The journal's verdict on the request settled after a restart ("state=...").
    std::string verdict() {
        const std::string journalPath = program + "/KALMAR1_JOURNAL.TXT";
        if (!waitReal(
                [&] { return ReadWholeFile(journalPath).find("settled") != std::string::npos; },
                10000)) {
            return "never settled";
        }
        const std::string journal = ReadWholeFile(journalPath);
        const std::size_t at = journal.find("state=", journal.find("settled"));
        return journal.substr(at, journal.find(' ', at) - at);
    }

    void submit(const std::string& commands) {
        WriteWholeFile(data + "/SR_DATI.001", commands);
        WriteWholeFile(data + "/SR_START.001", "1");
    }
    std::string read(const std::string& name) const { return ReadWholeFile(data + "/" + name); }
    bool has(const std::string& name) const { return fs::exists(data + "/" + name); }
    // How often the register executed `command` since journal entry `from`.
    int executed(const std::string& command, std::size_t from) const {
        const auto& j = reg->journal();
        return static_cast<int>(std::count(
            j.begin() + static_cast<std::ptrdiff_t>(std::min(from, j.size())), j.end(), command));
    }

    QTemporaryDir dir;
    std::string program, data;
    platform::Clock clock;
    platform::EventPump pump{clock};
    std::unique_ptr<sim::VirtualRegister> reg;
    std::unique_ptr<QProcess> driver;
    std::string log;
};

TEST_F(CrashRestart, KilledMidReceiptThenStartedAgain) {
    struct Row {
        const char* point;
        const char* killOn;  // the register command whose execution kills the driver
        int policy;
        const char* settled;  // the journal's verdict after the restart
        const char* next;     // what the next request ends with
        bool ours;            // the log warns of the request's own receipt left open
    };
    const char* e503 = "E503: Scontrino aperto, chiudere e riavviare l'esecuzione\r\n";
    // Policy 0 sends into the receipt left open: its payment does not match the total.
    const char* e507 = "E507: Trasmissione interrotta: probabile comando errato\r\n";
    const Row rows[] = {
        {"before the first command", "<</?s", 1, "not-printed", nullptr, false},
        {"before the first command", "<</?s", 2, "not-printed", nullptr, false},
        {"mid-items", "=R1/$1.2/*2", 0, "open", e507, true},
        {"mid-items", "=R1/$1.2/*2", 1, "open", nullptr, true},
        {"mid-items", "=R1/$1.2/*2", 2, "open", e503, true},
        {"after the closing", "=T1/$4.90", 0, "completed", nullptr, false},
        {"after the closing", "=T1/$4.90", 1, "completed", nullptr, false},
        {"after the closing", "=T1/$4.90", 2, "completed", nullptr, false},
    };
    std::string table =
        "| point | policy | host reads | journal | next request | duplicates |\n"
        "|---|---|---|---|---|---|\n";
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.point) + ", policy " + std::to_string(r.policy));
        fs::remove_all(data);
        fs::create_directories(data);
        fs::remove(program + "/KALMAR1_JOURNAL.TXT");
        reg->state().receiptState = sim::kNoDocument;
        settings(r.policy);
        ASSERT_TRUE(startDriver());
        const std::size_t before = reg->journal().size();

        bool armed = true;
        reg->setJournalSink([&](const std::string& command) {
            if (armed && command == r.killOn) {
                armed = false;
                ::kill(static_cast<pid_t>(driver->processId()), SIGKILL);
            }
        });
        submit(kSale);
        ASSERT_TRUE(waitReal([&] { return !armed; }, 20000));
        driver->waitForFinished(5000);
        reg->setJournalSink({});
        ASSERT_TRUE(has("SR_START.001"));  // the killed driver ended nothing

        // Started again: the host is told before anything else, and nothing is sent twice.
        ASSERT_TRUE(startDriver());
        const std::string err = read("SR_ERR.001");
        EXPECT_EQ(err.rfind("E509: ", 0), 0u) << err;
        EXPECT_FALSE(has("SR_START.001"));
        EXPECT_FALSE(has("FINESCO.001"));
        const std::string journalPath = program + "/KALMAR1_JOURNAL.TXT";
        ASSERT_TRUE(waitReal(
            [&] { return ReadWholeFile(journalPath).find("settled") != std::string::npos; },
            10000));
        const std::string journal = ReadWholeFile(journalPath);
        const std::size_t at = journal.find("settled");
        const std::string verdict = journal.substr(at, journal.find('\r', at) - at);
        EXPECT_NE(verdict.find(std::string("state=") + r.settled), std::string::npos) << verdict;
        // The warning follows the journal's line; it is waited for, briefly when none is due.
        const bool warned = waitReal(
            [&] {
                return driverLog().find("warning register: the receipt of request") !=
                       std::string::npos;
            },
            r.ours ? 10000 : 100);
        EXPECT_EQ(warned, r.ours) << log;

        int duplicates = 0;
        for (const char* c : {"=R1/$1.2/*2", "=R2/$2.5", "=T1/$4.90"}) {
            duplicates += executed(c, before) > 1;
        }
        EXPECT_EQ(duplicates, 0);

        submit(kSale);
        ASSERT_TRUE(waitReal([&] { return !has("SR_START.001"); }, 20000));
        if (r.next) {
            EXPECT_EQ(read("SR_ERR.001"), r.next);
            EXPECT_FALSE(has("FINESCO.001"));
        } else {
            EXPECT_EQ(read("FINESCO.001"), "finesco") << read("SR_ERR.001");
            EXPECT_FALSE(has("SR_ERR.001"));
        }
        // The first receipt's lines stay executed once; the new receipt adds its own.
        EXPECT_LE(executed("=R2/$2.5", before), 2);
        stop();
        table +=
            std::string("| ") + r.point + " | " + std::to_string(r.policy) + " | " +
            err.substr(0, 4) + " | " +
            verdict.substr(verdict.find("state=") + 6,
                           verdict.find(' ', verdict.find("state=")) - verdict.find("state=") - 6) +
            " | " + (r.next ? std::string(r.next).substr(0, 4) : "FINESCO") + " | " +
            std::to_string(duplicates) + " |\n";
    }
    std::printf("%s", table.c_str());
}

// A card payment, then the receipt, then the payment slip; the driver killed at a point of it
// and started again. A sale the register closed is done whatever came after it; a stop inside
// the payment's wait may have charged the card, and the host is told so.
TEST_F(CrashRestart, KilledAroundTheCardPayment) {
    struct Row {
        const char* point;
        bool inPaymentWait;   // killed when the service receives the request
        const char* killOn;   // else: the register command whose execution kills the driver
        const char* told;     // what the host reads after the restart: FINESCO or SR_ERR
        const char* settled;  // the journal's verdict
    };
    const std::string e605 = ResultTextsFor(RunResult::PaymentUncertain).errMessage + "\r\n";
    const std::string e508 = ResultTextsFor(RunResult::OutputNotWritten).errMessage + "\r\n";
    const Row rows[] = {
        {"after the sale closed, before SR_OUT", false, "<</?d", e508.c_str(), "state=completed"},
        {"while the payment slip prints", false, "=o", "finesco", "state=completed"},
        {"inside the payment wait", true, nullptr, e605.c_str(), "state=not-printed"},
    };
    const std::string request = std::string("PAGA,V490,P0;\r\n") + kSale;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.point);
        fs::remove_all(data);
        fs::create_directories(data);
        fs::remove(program + "/KALMAR1_JOURNAL.TXT");
        reg->state().receiptState = sim::kNoDocument;
        paysim::PaymentServiceSim service;
        ASSERT_TRUE(service.listen());
        settings(2, service.address());
        ASSERT_TRUE(startDriver());
        const std::size_t before = reg->journal().size();

        bool armed = true;
        const auto killDriver = [&] {
            if (!armed) return;
            armed = false;
            ::kill(static_cast<pid_t>(driver->processId()), SIGKILL);
        };
        if (r.inPaymentWait) {
            paysim::PaymentOutcome never;
            never.kind = paysim::PaymentOutcome::Kind::NoAnswer;
            service.setOutcome(never);
            service.onRequest = [&](const paysim::RecordedRequest&) { killDriver(); };
        } else {
            reg->setJournalSink([&](const std::string& command) {
                if (command == r.killOn) killDriver();
            });
        }
        submit(request);
        ASSERT_TRUE(waitReal([&] { return !armed; }, 20000));
        driver->waitForFinished(5000);
        reg->setJournalSink({});
        service.onRequest = {};
        service.setOutcome({});

        ASSERT_TRUE(startDriver());
        EXPECT_FALSE(has("SR_START.001"));
        if (std::string(r.told) == "finesco") {
            EXPECT_EQ(read("FINESCO.001"), "finesco") << read("SR_ERR.001");
            EXPECT_FALSE(has("SR_ERR.001"));
            EXPECT_NE(read("SR_OUT.001").find("SCONTR. N."), std::string::npos)
                << read("SR_OUT.001");
        } else {
            EXPECT_EQ(read("SR_ERR.001"), r.told);
            EXPECT_FALSE(has("FINESCO.001"));
        }
        EXPECT_EQ(verdict(), r.settled);
        EXPECT_LE(executed("=T1/$4.90", before), 1);

        // Nothing of the cut request refuses the next one, with the strictest policy.
        fs::remove(data + "/SR_ERR.001");
        fs::remove(data + "/FINESCO.001");
        submit(kSale);
        ASSERT_TRUE(waitReal([&] { return !has("SR_START.001"); }, 20000));
        EXPECT_EQ(read("FINESCO.001"), "finesco") << read("SR_ERR.001");
        stop();
    }
}

// SIGTERM, as a service stop or the restart of an upgrade sends it, in the middle of a receipt
// on a register with slow answers: the receipt is finished and the host reads FINESCO before
// the driver ends. A second signal stops at once, as a kill would.
TEST_F(CrashRestart, StoppedMidReceipt) {
    struct Row {
        const char* name;
        int stops;
        bool finished;
    };
    const Row rows[] = {
        {"one SIGTERM: the receipt ends first", 1, true},
        {"a second SIGTERM: at once", 2, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        fs::remove_all(data);
        fs::create_directories(data);
        fs::remove(program + "/KALMAR1_JOURNAL.TXT");
        slowRegister(2000);
        settings(2);
        ASSERT_TRUE(startDriver());
        const std::size_t before = reg->journal().size();

        // One signal as the first item is executed, the second as the next one is: signals
        // sent together would merge into one.
        int sent = 0;
        bool armed = true;
        reg->setJournalSink([&](const std::string& command) {
            if (command != "=R1/$1.2/*2" && command != "=R2/$2.5") return;
            if (sent < r.stops) {
                ::kill(static_cast<pid_t>(driver->processId()), SIGTERM);
                ++sent;
            }
            armed = sent < r.stops;
        });
        submit(kSale);
        ASSERT_TRUE(waitReal([&] { return !armed; }, 20000));
        ASSERT_TRUE(waitReal([&] { return driver->state() == QProcess::NotRunning; }, 20000));
        reg->setJournalSink({});
        EXPECT_EQ(driver->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(driver->exitCode(), 0);
        const std::string err = driver->readAllStandardError().toStdString();

        if (r.finished) {
            EXPECT_NE(err.find("SIGTERM: the request in progress on COM 1 ends first"),
                      std::string::npos)
                << err;
            EXPECT_EQ(read("FINESCO.001"), "finesco") << read("SR_ERR.001");
            EXPECT_FALSE(has("SR_START.001"));
            EXPECT_FALSE(has("SR_ERR.001"));
            EXPECT_EQ(executed("=T1/$4.90", before), 1);
            EXPECT_EQ(reg->state().receiptState, sim::kNoDocument);
        } else {
            EXPECT_NE(err.find("SIGTERM again: stopping at once"), std::string::npos) << err;
            EXPECT_EQ(executed("=T1/$4.90", before), 0);
            EXPECT_NE(reg->state().receiptState, sim::kNoDocument);
            EXPECT_TRUE(has("SR_START.001"));  // told at the next start
        }
        stop();
    }
}

// Stops and kills at random points of random requests, with a restart after each, as service
// managers, upgrades and power cuts give them: every request prints at most once, and what the
// host reads at the end agrees with the register. KALMAR1_SOAK_STOPS sets how many requests
// (default 12); `./dev soak` runs more.
TEST_F(CrashRestart, StopsAndKillsKeepThePromise) {
    const char* env = std::getenv("KALMAR1_SOAK_STOPS");
    const int total = env && *env ? std::atoi(env) : 12;
    const unsigned seed = std::random_device{}() & 0x7fffffff;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> percent(0, 99);
    settings(1);  // a receipt a kill left open is voided by the next request
    ASSERT_TRUE(startDriver());

    struct Stopped {
        std::string sale, how, read;
    };
    std::vector<Stopped> requests;
    int untrue = 0, duplicates = 0;
    for (int i = 0; i < total; ++i) {
        const std::string sale = "=R1/$" + std::to_string(500 + i);
        const int p = percent(rng);
        const int signal = p < 35 ? SIGKILL : p < 70 ? SIGTERM : 0;
        const std::string target = percent(rng) < 50 ? sale : std::string("=T1");
        bool armed = signal != 0;
        reg->setJournalSink([&](const std::string& command) {
            if (armed && command == target) {
                armed = false;
                ::kill(static_cast<pid_t>(driver->processId()), signal);
            }
        });
        submit("SALE,N1,P" + std::to_string(500 + i) + ",:ITEM;\r\nCASH;\r\n");
        // A stopped driver ends its request first; a killed one is told at its restart.
        ASSERT_TRUE(waitReal(
            [&] { return !has("SR_START.001") || driver->state() == QProcess::NotRunning; },
            60000));
        reg->setJournalSink({});
        if (driver->state() == QProcess::NotRunning || signal != 0) {
            driver->waitForFinished(60000);
            stop();
            ASSERT_TRUE(startDriver());
        }
        ASSERT_TRUE(waitReal([&] { return !has("SR_START.001"); }, 60000));
        const bool fin = has("FINESCO.001");
        const std::string err = read("SR_ERR.001");
        const std::string code = fin ? "FINESCO" : err.substr(0, 4);
        const auto& j = reg->journal();
        const int times = static_cast<int>(std::count(j.begin(), j.end(), sale));
        duplicates += times > 1;
        // Completed: its sale, then a tender, before any other receipt began.
        bool completed = false;
        if (times == 1) {
            for (auto it = std::find(j.begin(), j.end(), sale) + 1; it != j.end(); ++it) {
                if (it->rfind("=T", 0) == 0) completed = true;
                if (completed || it->rfind("=R", 0) == 0 || *it == "=k") break;
            }
        }
        const bool uncertain = code == "E509" || code == "E510" || code == "E605";
        const bool saysPrinted = fin || code == "E508";
        const bool agrees = uncertain || saysPrinted == completed;
        EXPECT_TRUE(agrees) << sale << " " << (signal ? strsignal(signal) : "no signal") << " on "
                            << target << ": the host read " << code;
        untrue += !agrees;
        const std::string point = target == sale ? "the sale line" : "the tender";
        requests.push_back(
            {sale, signal ? std::string(strsignal(signal)) + " on " + point : "none", code});
        fs::remove(data + "/FINESCO.001");
        fs::remove(data + "/SR_ERR.001");
    }
    EXPECT_EQ(duplicates, 0);
    std::map<std::string, int> table;
    for (const Stopped& r : requests) ++table[r.how + " -> " + r.read];
    std::printf("%d requests, %d duplicates, %d untrue\n", total, duplicates, untrue);
    for (const auto& [row, n] : table) std::printf("| %s | %d |\n", row.c_str(), n);
}

}  // namespace
}  // namespace kalmar1::app
