// The promise the driver makes to a host, end to end against the virtual register: one
// request gives at most one fiscal document, and what the host reads is true. First the
// situations that once broke it, one test each; then a contract test that drives many requests
// with random host timing, random register faults and random window actions, and checks every
// request against the promise.
//
// The contract test takes its size and seed from the environment, so that `./dev soak N`
// can run thousands of requests: KALMAR1_SOAK_REQUESTS (default 120), KALMAR1_SOAK_SEED
// (default: a fresh one, printed), KALMAR1_SOAK_REPORT (a file that receives the table),
// KALMAR1_SOAK_TRACE (a file that receives the register's journal; the data folder and its
// trace files are then kept, for a failure to be read afterwards).

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>
#include <utime.h>

#include <QElapsedTimer>
#include <QTimer>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "app/RequestBound.h"
#include "platform/SafeFiles.h"
#include "tests/integration/run/RunRig.h"

namespace kalmar1::app {
namespace {

const char kSale[] = "SALE,N1,P1.20,Q2,:CAFFE;\r\nSALE,N2,P2.50,:CORNETTO;\r\nCASH,V4.90;\r\n";

// Writes `content` to `path` by name, in place, as a host program's writer does: created when
// missing, truncated (or appended to) when there.
void WriteByName(const std::string& path, const std::string& content, bool append) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC), 0644);
    if (fd < 0) return;
    if (!content.empty()) (void)!::write(fd, content.data(), content.size());
    ::close(fd);
}

int Count(const std::vector<std::string>& list, const std::string& item) {
    return static_cast<int>(std::count(list.begin(), list.end(), item));
}

std::size_t IndexOf(const std::vector<std::string>& list, const std::string& item) {
    return static_cast<std::size_t>(std::find(list.begin(), list.end(), item) - list.begin());
}

class HostPromise : public RunCycle {
protected:
    // Runs `action` `ms` rule-milliseconds from now, from the event loop (that is, from inside
    // whatever wait the driver is in then).
    void at(int ms, std::function<void()> action) {
        QTimer::singleShot(static_cast<int>(ms * kScale), Qt::PreciseTimer, [action] { action(); });
    }
    // Waits until the request of `channel` has ended: SR_START gone.
    bool ended(int channel = 1) {
        return waitReal([&] { return !has(ChannelFileName("SR_START", channel)); }, 30000);
    }
};

// Timer ticks, folder events and "slow" arriving inside a run's waits are held and served
// after it: three requests give three receipts, even when the first comes while the register
// is still being identified.
TEST_F(HostPromise, TriggersInsideARunNeverStartASecondOne) {
    sim::SimOptions options;
    options.processingMs = 300;
    start(options, [](Settings& s) { s.fastMode = true; });
    submit(kSale);  // while the first tick identifies the register
    // Every kind of trigger, many times, while the runs wait for the register.
    for (int ms = 50; ms < 6000; ms += 70) {
        at(ms, [this] { driver->onPollTick(); });
        at(ms + 20, [this] { driver->ScanAndRun(); });
        at(ms + 40, [this] { driver->useFastMode(); });
    }
    at(900, [this] { driver->useSlowMode(); });
    ASSERT_TRUE(ended());
    EXPECT_EQ(read("FINESCO.001"), "finesco") << read("SR_ERR.001");
    for (int i = 0; i < 2; ++i) {
        submit(kSale);
        ASSERT_TRUE(ended());
        EXPECT_EQ(read("FINESCO.001"), "finesco") << read("SR_ERR.001");
    }
    EXPECT_EQ(Count(reg->journal(), "=T1/$4.90"), 3);
    EXPECT_EQ(Count(reg->journal(), "=R2/$2.5"), 3);
    EXPECT_FALSE(has("SR_ERR.001"));
}

// "Esegui Test" during a host's run never touches the host's request: the host's sale is
// printed and reported, and the test receipt follows as a request of its own.
TEST_F(HostPromise, TestReceiptDuringAHostRunWaitsItsTurn) {
    sim::SimOptions options;
    options.processingMs = 200;
    start(options, [](Settings& s) { s.fastMode = true; });
    identify();
    submit(kSale);
    at(300, [this] { EXPECT_TRUE(driver->requestTestReceipt()); });
    ASSERT_TRUE(waitReal([&] { return Contains(reg->journal(), ">U/$1/"); }, 30000));
    ASSERT_TRUE(ended());
    const auto& j = reg->journal();
    ASSERT_TRUE(Contains(j, "=R2/$2.5")) << ::testing::PrintToString(j);
    EXPECT_LT(IndexOf(j, "=T1/$4.90"), IndexOf(j, ">U/$1/")) << ::testing::PrintToString(j);
    EXPECT_EQ(read("FINESCO.001"), "finesco") << read("SR_ERR.001");
    EXPECT_FALSE(driver->run().testReceiptPending);
}

// A register error that the run goes past (policy 0 clears with "=K", which answers E7) does
// not end the request early: the host reads the truth, a printed receipt.
TEST_F(HostPromise, RegisterErrorMidRunLeavesTheRequestToTheRun) {
    start({}, [](Settings& s) { s.openReceiptPolicy = 0; });
    identify();
    reg->addFault(Fault::OnCommand("=K").ErrorAnswer(7));
    bool startDuringSale = false;
    reg->setJournalSink([&](const std::string& command) {
        if (command == "=R2/$2.5") startDuringSale = has("SR_START.001");
    });
    submit(kSale);
    scan();
    EXPECT_TRUE(startDuringSale);
    EXPECT_TRUE(Contains(reg->journal(), "=T1/$4.90"));
    EXPECT_EQ(read("FINESCO.001"), "finesco") << read("SR_ERR.001");
    EXPECT_FALSE(has("SR_ERR.001"));
}

// Two equal sale lines, the first refused once: the second must not go out with the letter of
// the first, or the register takes it for a repeat and the receipt closes short.
TEST_F(HostPromise, EqualLinesAfterARetransmissionAreBothPrinted) {
    start();
    identify();
    reg->addFault(Fault::OnCommand("=R1/$1.2").Nak(1));
    submit("SALE,N1,P1.20,:CAFFE;\r\nSALE,N1,P1.20,:CAFFE;\r\nCASH;\r\n");
    const std::size_t before = reg->journal().size();
    scan();
    EXPECT_EQ(read("FINESCO.001"), "finesco") << read("SR_ERR.001");
    EXPECT_EQ(Count(journalFrom(before), "=R1/$1.2"), 2)
        << ::testing::PrintToString(journalFrom(before));
}

// All four channels enabled and the register away: every scan starts again at channel 1, so
// whenever the register comes back the lowest channel is the one bound.
TEST_F(HostPromise, RegisterComingBackBindsTheLowestChannel) {
    channels = "1111";
    start();
    reg->setRefuseConnections(true);
    for (int i = 0; i < 3; ++i) scan();
    reg->setRefuseConnections(false);
    scan();
    EXPECT_TRUE(has("SR_MATR.001"));
    EXPECT_EQ(driver->settings().channelEnabled, (std::array<bool, 4>{true, false, false, false}));
    submit(kSale);
    scan();
    EXPECT_EQ(read("FINESCO.001"), "finesco") << read("SR_ERR.001");
}

// "Reset Connessione" opens and closes the connection around a pause: a request that arrives in
// that pause is run after it, never on a connection the reset is about to close.
TEST_F(HostPromise, RequestDuringAConnectionResetWaitsForIt) {
    start({}, [](Settings& s) { s.fastMode = true; });
    identify();
    driver->useFastMode();
    driver->trigger().StartWatching();
    bool resetOver = false, saleDuringReset = false;
    reg->setJournalSink([&](const std::string& c) {
        if (c == "=R2/$2.5") saleDuringReset = !resetOver;
    });
    at(500, [this] { submit(kSale); });
    driver->resetConnection();
    resetOver = true;
    ASSERT_TRUE(ended());
    EXPECT_FALSE(saleDuringReset);
    EXPECT_EQ(read("FINESCO.001"), "finesco") << read("SR_ERR.001");
}

// A disk that fills up once the receipt is printed: SR_OUT cannot be written, and the host is
// told that the receipt WAS printed, so that it does not print it again; never FINESCO with an
// SR_OUT that is not there.
TEST_F(HostPromise, FullDiskAfterPrintingSaysTheReceiptWasPrinted) {
    // Fails one write, the first after it is armed, as a full disk would.
    struct OneFullWrite : platform::FileIo {
        bool armed = false;
        ssize_t write(int fd, const char* d, std::size_t n) override {
            if (armed) {
                armed = false;
                errno = ENOSPC;
                return -1;
            }
            return platform::FileIo::write(fd, d, n);
        }
    } io;
    start();
    identify();
    driver->files().setFileIo(&io);
    reg->setJournalSink([&](const std::string& c) { io.armed = io.armed || c == "=T1/$4.90"; });
    submit(kSale);
    scan();
    EXPECT_TRUE(Contains(reg->journal(), "=T1/$4.90"));
    EXPECT_FALSE(has("FINESCO.001"));
    EXPECT_EQ(read("SR_ERR.001"),
              "E508: Scontrino stampato ma SR_OUT non scritto: non ristampare lo scontrino\r\n");
    EXPECT_NE(read("LOGFILE.TXT").find("No space left on device"), std::string::npos)
        << read("LOGFILE.TXT");
    driver->files().setFileIo(nullptr);
}

// A reading the host asked for and did not get (its folder does not exist) is never FINESCO.
TEST_F(HostPromise, ReadingThatCannotBeSavedIsAnError) {
    start();
    identify();
    submit("READ,N3,:" + data + "/missing/totals;\r\n");
    scan();
    EXPECT_FALSE(has("FINESCO.001"));
    EXPECT_EQ(read("SR_ERR.001"),
              "E514: Lettura Ecr non salvata su file: nessun azzeramento eseguito, nulla "
              "stampato\r\n");
}

// A copy of the commands that cannot be written (here a folder holding a file stands under its
// name) is a fault of this computer, not of the host's command file: nothing reaches the
// register, and the host is told so.
TEST_F(HostPromise, CommandCopyThatCannotBeWrittenIsNotAWrongCommand) {
    start();
    identify();
    std::filesystem::create_directories(data + "/RCH.txt/kept");
    std::ofstream(data + "/RCH.txt/kept/file") << "x";
    submit(kSale);
    scan();
    EXPECT_FALSE(Contains(reg->journal(), "=T1/$4.90"));
    EXPECT_FALSE(has("FINESCO.001"));
    EXPECT_EQ(read("SR_ERR.001"),
              "E513: File di lavoro non scrivibile (disco pieno o cartella protetta): richiesta "
              "non eseguita, nulla stampato\r\n");
}

// ---------------------------------------------------------------------------------------------
// The contract test.

// What the process holds: descriptors open and resident memory, from /proc.
long OpenDescriptors() {
    long n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

long ResidentKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    }
    return 0;
}

int EnvInt(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::atoi(v) : fallback;
}

// How a host writes its request: whole files in the right order, or as real programs do.
enum class HostWriting {
    Whole,               // SR_DATI, then SR_START, each whole
    SignalLater,         // SR_START created empty, its line written by name 0-500 ms later
    SignalInPieces,      // SR_START written, then appended to
    SignalRenamed,       // SR_START written beside and renamed into place
    SignalTouched,       // SR_START touched while the request runs
    SignalWrittenAgain,  // SR_START removed and written again while the request runs
    CommandFileLate,     // SR_START first, SR_DATI 0-50 ms after it (E506 is fair)
};
const char* const kHostWritingNames[] = {
    "whole",          "signal later",         "signal in pieces", "signal renamed",
    "signal touched", "signal written again", "command file late"};

struct HostRequest {
    int id = 0;
    HostWriting writing = HostWriting::Whole;
    std::string sale;  // the register command of its one sale line
    qint64 writtenMs = 0;
    qint64 endedMs = -1;
    enum class Read { Pending, Finesco, Error, Both, Neither } read = Read::Pending;
    std::string error;
};

class HostContract : public HostPromise {
protected:
    // The journal from a little before `command` to a little after it, for a failure message.
    static std::vector<std::string> Around(const std::vector<std::string>& journal,
                                           const std::string& command) {
        const std::size_t at = std::min(IndexOf(journal, command), journal.size());
        const std::size_t from = at > 12 ? at - 12 : 0;
        return std::vector<std::string>(
            journal.begin() + static_cast<std::ptrdiff_t>(from),
            journal.begin() + static_cast<std::ptrdiff_t>(std::min(journal.size(), at + 12)));
    }

    // Whether the request's receipt was completed on the register: its sale executed and a
    // payment closing the receipt after it, before any other receipt began.
    static bool Completed(const std::vector<std::string>& journal, const std::string& sale) {
        const std::size_t at = IndexOf(journal, sale);
        for (std::size_t i = at + 1; i < journal.size(); ++i) {
            const std::string& c = journal[i];
            if (c.rfind("=T", 0) == 0) return true;
            if (c.rfind("=R", 0) == 0 || c == "=k" || c.rfind(">U", 0) == 0) return false;
        }
        return false;
    }

    sim::Fault randomFault(std::mt19937& rng, const std::string& sale) {
        std::uniform_int_distribution<int> pick(0, 99);
        sim::Fault f;
        const int target = pick(rng);
        if (target < 40) {
            f = Fault::OnCommand(sale);
        } else if (target < 70) {
            f = Fault::OnCommand("=T", true);
        } else {
            f = Fault::OnIndex(0);  // whatever frame comes next
        }
        switch (pick(rng) % 9) {
            case 0:
                f.Nak(1 + pick(rng) % 2);
                break;
            case 1:
                f.Silence();
                break;
            case 2:
                f.AckWithoutAnswer();
                break;
            case 3:
                f.CloseConnection();
                break;
            case 4:
                f.BadChecksumOnce();
                break;
            case 5:
                f.ErrorAnswer(7);
                break;
            case 6:
                f.ErrorAnswer(103);
                break;
            case 7:
                f.Delay(500 + pick(rng) * 40);
                break;
            default:
                f.Pending(200 + pick(rng) * 10);
                break;
        }
        return f;
    }
};

TEST_F(HostContract, EveryRequestKeepsThePromise) {
    const int total = EnvInt("KALMAR1_SOAK_REQUESTS", 120);
    const unsigned seed = static_cast<unsigned>(
        EnvInt("KALMAR1_SOAK_SEED", static_cast<int>(std::random_device{}() & 0x7fffffff)));
    SCOPED_TRACE("seed " + std::to_string(seed) + " (KALMAR1_SOAK_SEED=" + std::to_string(seed) +
                 ")");
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> percent(0, 99);

    sim::SimOptions options;
    options.processingMs = 40;
    start(options, [](Settings& s) {
        s.fastMode = true;
        s.openReceiptPolicy = 1;  // a receipt an error left open is voided by the next run
        if (std::getenv("KALMAR1_SOAK_TRACE")) s.link.trace = true;
    });
    if (const char* keep = std::getenv("KALMAR1_SOAK_TRACE")) {
        dir.setAutoRemove(false);
        std::printf("data folder kept: %s\n", data.c_str());
        reg->setJournalSink([this, keep](const std::string& c) {
            std::ofstream(keep, std::ios::app) << "JOURNAL " << c << "\n";
        });
    }
    const long fdsBefore = OpenDescriptors();
    const long rssBefore = ResidentKb();

    std::vector<HostRequest> requests;
    QElapsedTimer elapsed;
    elapsed.start();
    const auto nowMs = [&] { return static_cast<qint64>(elapsed.elapsed() / kScale); };
    int testsAsked = 0;

    // The host: writes a request once the channel is free, then polls for its end.
    bool hostBusy = false;
    int hostSteps = 0;  // writes of the host still to come
    qint64 nextWriteMs = 0;
    QTimer host;
    host.setTimerType(Qt::PreciseTimer);
    host.setInterval(1);
    QObject::connect(&host, &QTimer::timeout, [&] {
        if (hostBusy) {
            HostRequest& r = requests.back();
            if (hostSteps > 0 || has("SR_START.001")) return;
            r.endedMs = nowMs();
            const bool fin = has("FINESCO.001"), err = has("SR_ERR.001");
            r.read = fin && err ? HostRequest::Read::Both
                     : fin      ? HostRequest::Read::Finesco
                     : err      ? HostRequest::Read::Error
                                : HostRequest::Read::Neither;
            if (err) r.error = read("SR_ERR.001");
            hostBusy = false;
            nextWriteMs = nowMs() + percent(rng) * (percent(rng) < 20 ? 40 : 2);
            // Now and then the shop is quiet for longer than a host's reading time, so that a
            // test receipt the clerk asked for gets its turn.
            if (percent(rng) < 3) nextWriteMs = nowMs() + static_cast<qint64>(2500 / kScale);
            return;
        }
        if (static_cast<int>(requests.size()) >= total || nowMs() < nextWriteMs) return;
        if (has("SR_START.001")) return;  // a test request of the window is pending
        HostRequest r;
        r.id = static_cast<int>(requests.size()) + 1;
        const int price = 100 + r.id;  // unique, so its command is traced in the journal
        r.sale = "=R1/$" + std::to_string(price);
        if (percent(rng) < 35) reg->addFault(randomFault(rng, r.sale));
        const std::string commands = "SALE,N1,P" + std::to_string(price) + ",:ITEM" +
                                     std::to_string(r.id) + ";\r\nCASH;\r\n";
        const std::string start = data + "/SR_START.001";
        const int p = percent(rng);
        r.writing = p < 40 ? HostWriting::Whole : static_cast<HostWriting>(1 + p % 6);
        // The host looks for its end only once its own writing is done.
        const auto later = [&](int ms, std::function<void()> step) {
            ++hostSteps;
            at(ms, [&hostSteps, step] {
                step();
                --hostSteps;
            });
        };
        switch (r.writing) {
            case HostWriting::Whole:
                WriteWholeFile(data + "/SR_DATI.001", commands);
                WriteWholeFile(start, "1");
                break;
            case HostWriting::SignalLater:
                WriteWholeFile(data + "/SR_DATI.001", commands);
                WriteByName(start, "", false);
                later(percent(rng) * 5, [start] { WriteByName(start, "1", false); });
                break;
            case HostWriting::SignalInPieces:
                WriteWholeFile(data + "/SR_DATI.001", commands);
                WriteByName(start, "1", false);
                later(percent(rng), [start] { WriteByName(start, "2", true); });
                break;
            case HostWriting::SignalRenamed:
                WriteWholeFile(data + "/SR_DATI.001", commands);
                WriteWholeFile(data + "/start.tmp", "1");
                fs::rename(data + "/start.tmp", start);
                break;
            case HostWriting::SignalTouched:
                WriteWholeFile(data + "/SR_DATI.001", commands);
                WriteWholeFile(start, "1");
                later(percent(rng) * 3, [start] { ::utime(start.c_str(), nullptr); });
                break;
            case HostWriting::SignalWrittenAgain:
                WriteWholeFile(data + "/SR_DATI.001", commands);
                WriteWholeFile(start, "1");
                later(percent(rng) * 3, [start] {
                    fs::remove(start);
                    WriteByName(start, "1", false);
                });
                break;
            case HostWriting::CommandFileLate:
                WriteWholeFile(start, "1");
                later(percent(rng) / 2,
                      [this, commands] { WriteWholeFile(data + "/SR_DATI.001", commands); });
                break;
        }
        r.writtenMs = nowMs();
        requests.push_back(r);
        hostBusy = true;
    });

    // The folders: a data folder that fills up, a journal that cannot be written.
    SwitchableDisk disk;
    driver->files().setFileIo(&disk);
    const std::string journalPath = driver->journal().path();

    // The shop assistant: window actions at random moments.
    QTimer clerk;
    clerk.setTimerType(Qt::PreciseTimer);
    clerk.setInterval(static_cast<int>(700 * kScale) + 1);
    QObject::connect(&clerk, &QTimer::timeout, [&] {
        const int p = percent(rng);
        if (p < 3) {
            if (driver->requestTestReceipt()) ++testsAsked;
        } else if (p < 10) {
            driver->useSlowMode();
        } else if (p < 20) {
            driver->useFastMode();
        } else if (p < 26) {
            driver->resetConnection();
        } else if (p < 29 && !disk.full) {
            // The data folder fills, and is freed again a moment later.
            disk.full = true;
            at(200 + percent(rng) * 10, [&disk] { disk.full = false; });
        } else if (p < 31 && !fs::is_directory(journalPath)) {
            // The program folder's journal cannot be written for a while.
            fs::rename(journalPath, journalPath + ".away");
            fs::create_directory(journalPath);
            at(300 + percent(rng) * 10, [journalPath] {
                fs::remove(journalPath);
                fs::rename(journalPath + ".away", journalPath);
            });
        }
    });

    ASSERT_TRUE(waitReal([&] { return has("SR_MATR.001"); }, 20000));
    host.start();
    clerk.start();
    const bool allEnded =
        waitReal([&] { return static_cast<int>(requests.size()) == total && !hostBusy; },
                 std::max(60000, total * 1500));
    host.stop();
    clerk.stop();
    reg->clearFaults();
    // Let the last freeing steps come before the folders are looked at again.
    pump.waitUntil([&] { return !disk.full && !fs::is_directory(journalPath); }, 20000);
    driver->files().setFileIo(nullptr);

    // The table.
    std::map<std::string, int> outcomes;
    int duplicates = 0, pastBound = 0, untrue = 0;
    qint64 longest = 0;
    // A request may wait behind a test receipt of the window, and must fit its own bound.
    const qint64 bound = RequestBoundMs(driver->settings(), 2 + 9);
    const auto& journal = reg->journal();
    for (const HostRequest& r : requests) {
        SCOPED_TRACE("request " + std::to_string(r.id) + " " + r.sale +
                     ", host writing: " + kHostWritingNames[static_cast<int>(r.writing)]);
        const int executed = Count(journal, r.sale);
        const bool completed = executed == 1 && Completed(journal, r.sale);
        EXPECT_LE(executed, 1) << "printed twice";
        duplicates += executed > 1;
        EXPECT_TRUE(r.read == HostRequest::Read::Finesco || r.read == HostRequest::Read::Error)
            << "FINESCO and SR_ERR must not both be there, nor neither, once SR_START is gone";
        if (r.read == HostRequest::Read::Finesco) {
            EXPECT_TRUE(completed) << "FINESCO for a receipt that was not completed: "
                                   << ::testing::PrintToString(Around(journal, r.sale));
            untrue += !completed;
            ++outcomes["FINESCO"];
        } else if (r.read == HostRequest::Read::Error) {
            const std::string code = r.error.substr(0, 4);
            // E508 says the receipt was printed; E509 and E510 say it may have been.
            const bool saysPrinted = code == "E508";
            const bool saysUncertain = code == "E509" || code == "E510";
            const bool agrees = saysUncertain || saysPrinted == completed;
            EXPECT_TRUE(agrees) << "SR_ERR that does not match the register: " << r.error
                                << ::testing::PrintToString(Around(journal, r.sale));
            untrue += !agrees;
            ++outcomes[code];
        } else {
            ++outcomes["no end"];
        }
        const qint64 took = r.endedMs >= 0 ? r.endedMs - r.writtenMs : nowMs() - r.writtenMs;
        longest = std::max(longest, took);
        EXPECT_LE(took, bound) << "past the bound of " << bound << " ms";
        pastBound += took > bound;
    }
    EXPECT_TRUE(allEnded) << requests.size() << " of " << total << " requests written";

    std::ostringstream table;
    table << "seed " << seed << ", " << requests.size() << " requests, " << testsAsked
          << " test receipts asked\n";
    table << "| outcome | requests |\n|---|---|\n";
    for (const auto& [name, n] : outcomes) table << "| " << name << " | " << n << " |\n";
    std::map<std::string, int> writings;
    for (const HostRequest& r : requests)
        ++writings[kHostWritingNames[static_cast<int>(r.writing)]];
    table << "\n| host writing | requests |\n|---|---|\n";
    for (const auto& [name, n] : writings) table << "| " << name << " | " << n << " |\n";
    table << "\n| figure | value |\n|---|---|\n"
          << "| duplicates | " << duplicates << " |\n"
          << "| untrue results | " << untrue << " |\n"
          << "| past the bound (" << bound << " ms) | " << pastBound << " |\n"
          << "| longest time to an end | " << longest << " ms |\n"
          << "| open descriptors, start / end | " << fdsBefore << " / " << OpenDescriptors()
          << " |\n"
          << "| resident memory, start / end | " << rssBefore << " kB / " << ResidentKb()
          << " kB |\n";
    std::printf("%s", table.str().c_str());
    if (const char* report = std::getenv("KALMAR1_SOAK_REPORT")) {
        std::ofstream(report) << table.str();
    }
}

}  // namespace
}  // namespace kalmar1::app
