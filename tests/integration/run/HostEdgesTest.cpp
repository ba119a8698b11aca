// Where the driver meets the outside world: hosts that write their signal in steps or write it
// again, a data folder that cannot take the result, a journal that cannot be written, requests
// found at start-up, pipes under the names read at start-up. Each case keeps the promise: at
// most one document per request, and what the host reads is true.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <QTimer>

#include "app/Health.h"
#include "platform/SafeFiles.h"
#include "tests/integration/run/RunRig.h"
#include "tests/support/RefusesWritesWith.h"

namespace kalmar1::app {
namespace {

const char kSale[] = "SALE,N1,P1.20,Q2,:CAFFE;\r\nSALE,N2,P2.50,:CORNETTO;\r\nCASH,V4.90;\r\n";
const char kTender[] = "=T1/$4.90";

int Count(const std::vector<std::string>& list, const std::string& item) {
    return static_cast<int>(std::count(list.begin(), list.end(), item));
}

// Writes `content` to `path` by name, as a host program's writer does: the file is opened
// (created when missing, truncated when there) and written in place.
void WriteInPlace(const std::string& path, const std::string& content) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path;
    if (!content.empty()) {
        ASSERT_EQ(::write(fd, content.data(), content.size()),
                  static_cast<ssize_t>(content.size()));
    }
    ::close(fd);
}

class HostEdges : public RunCycle {
protected:
    // Runs `action` `ms` rule-milliseconds from now, from the event loop.
    void at(int ms, std::function<void()> action) {
        QTimer::singleShot(static_cast<int>(ms * kScale), Qt::PreciseTimer, [action] { action(); });
    }
    // Lets the driver's own timer scan for `ms` rule-milliseconds.
    void let(int ms) {
        pump.waitUntil([] { return false; }, ms);
    }
    bool ended(int channel = 1) {
        return waitReal([&] { return !has(ChannelFileName("SR_START", channel)); }, 30000);
    }
    std::string start1() const { return data + "/SR_START.001"; }
};

// A host writes its signal the way many programs do: in steps, touched, written again while
// the request runs or just after it ended. One receipt, one FINESCO, and no signal left.
TEST_F(HostEdges, SignalWrittenInStepsIsOneRequest) {
    struct Row {
        const char* name;
        int afterMs;  // when the host's second step comes, from the creation of SR_START
        std::function<void()> step;
    } rows[] = {
        {"created empty, its line written 5 ms later", 5, [this] { WriteInPlace(start1(), "1"); }},
        {"created empty, its line written 20 ms later", 20,
         [this] { WriteInPlace(start1(), "1"); }},
        {"created empty, its line written 400 ms later", 400,
         [this] { WriteInPlace(start1(), "1"); }},
        {"written in two pieces", 30,
         [this] {
             const int fd = ::open(start1().c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
             if (fd >= 0) {
                 (void)!::write(fd, "2", 1);
                 ::close(fd);
             }
         }},
        {"touched during the run", 60, [this] { ::utime(start1().c_str(), nullptr); }},
        {"removed and written again", 60,
         [this] {
             fs::remove(start1());
             WriteInPlace(start1(), "1");
         }},
        {"renamed into place, then written again", 60,
         [this] {
             WriteWholeFile(data + "/start.tmp", "1");
             fs::rename(data + "/start.tmp", start1());
         }},
    };
    sim::SimOptions options;
    options.processingMs = 30;
    start(options);
    identify();
    for (const Row& r : rows) {
        const std::size_t before = reg->journal().size();
        WriteWholeFile(data + "/SR_DATI.001", kSale);
        WriteInPlace(start1(), "");
        at(r.afterMs, r.step);
        ASSERT_TRUE(ended()) << r.name;
        // Long enough for the step to come and for any further scan to run it again.
        let(r.afterMs + 4000);
        EXPECT_FALSE(has("SR_START.001")) << r.name;
        EXPECT_EQ(Count(journalFrom(before), kTender), 1) << r.name;
        EXPECT_EQ(read("FINESCO.001"), "finesco") << r.name << ": " << read("SR_ERR.001");
        EXPECT_FALSE(has("SR_ERR.001")) << r.name;
    }
}

// A host that writes SR_DATI just after SR_START: never the command file of the request
// before it. Either its own receipt, or E506; never the old one again.
TEST_F(HostEdges, CommandFileWrittenAfterTheSignalIsNeverTheOldOne) {
    start({}, [](Settings& s) { s.openReceiptPolicy = 1; });
    identify();
    reg->addFault(Fault::OnCommand("=R2/$2.5").ErrorAnswer(42));  // the first request fails
    submit(kSale);
    ASSERT_TRUE(ended());
    ASSERT_TRUE(has("SR_ERR.001"));
    ASSERT_TRUE(has("SR_DATI.001"));  // kept after a failure
    const std::size_t before = reg->journal().size();
    WriteWholeFile(data + "/SR_START.001", "1");
    at(50, [this] { WriteWholeFile(data + "/SR_DATI.001", "SALE,N3,P3.30;\r\nCASH;\r\n"); });
    ASSERT_TRUE(ended());
    EXPECT_EQ(Count(journalFrom(before), "=R2/$2.5"), 0);
    EXPECT_EQ(Count(journalFrom(before), "=R3/$3.3"), 1);
    EXPECT_EQ(read("FINESCO.001"), "finesco") << read("SR_ERR.001");
}

// The data folder cannot take the result: the request is not ended (SR_START stays, so the host
// keeps waiting), it is never run again, and the result is written as soon as it can be.
TEST_F(HostEdges, ResultThatCannotBeWrittenWaitsAndIsNeverRunAgain) {
    SwitchableDisk disk;
    start();
    identify();
    driver->files().setFileIo(&disk);
    reg->setJournalSink([&](const std::string& c) { disk.full = disk.full || c == kTender; });
    submit(kSale);
    let(3000);
    EXPECT_EQ(Count(reg->journal(), kTender), 1);
    EXPECT_TRUE(has("SR_START.001"));
    EXPECT_FALSE(has("FINESCO.001"));
    EXPECT_FALSE(has("SR_ERR.001"));
    EXPECT_TRUE(driver->cycle().resultWaiting(1));
    disk.full = false;
    ASSERT_TRUE(ended());
    EXPECT_EQ(Count(reg->journal(), kTender), 1);
    EXPECT_FALSE(has("FINESCO.001"));
    EXPECT_EQ(read("SR_ERR.001"),
              "E508: Scontrino stampato ma SR_OUT non scritto: non ristampare lo scontrino\r\n");
    EXPECT_NE(ReadWholeFile(program + "/KALMAR1_JOURNAL.TXT").find("delivered id=1"),
              std::string::npos);
    driver->files().setFileIo(nullptr);
}

// Whatever lies under SR_ERR's name, a refused sale is never reported as FINESCO.
TEST_F(HostEdges, FailureIsNeverFinescoWhateverLiesUnderTheErrorName) {
    start();
    identify();
    fs::create_directories(data + "/SR_ERR.001/inside");
    reg->addFault(Fault::OnCommand("=R2/$2.5").ErrorAnswer(42));
    submit(kSale);
    let(2000);
    EXPECT_FALSE(has("FINESCO.001"));
    EXPECT_TRUE(has("SR_START.001"));
    fs::remove_all(data + "/SR_ERR.001");
    ASSERT_TRUE(ended());
    EXPECT_FALSE(has("FINESCO.001"));
    EXPECT_EQ(read("SR_ERR.001").substr(0, 4), "E042") << read("SR_ERR.001");
}

// No journal entry, no run: the host is told why and nothing is printed; once the journal
// can be written again, requests run.
TEST_F(HostEdges, RequestIsNotRunWithoutItsJournalEntry) {
    start();
    std::vector<std::string> heard;
    driver->observers.attention = [&](const std::string& key, const std::string& why) {
        heard.push_back(key + (why.empty() ? " cleared" : " raised"));
    };
    identify();
    const std::string journal = program + "/KALMAR1_JOURNAL.TXT";
    fs::remove(journal);
    fs::create_directory(journal);
    const std::size_t before = reg->journal().size();
    submit(kSale);
    ASSERT_TRUE(ended());
    EXPECT_EQ(journalFrom(before), std::vector<std::string>{});
    EXPECT_EQ(
        read("SR_ERR.001"),
        "E511: Registro richieste non scrivibile: richiesta non eseguita, nulla stampato\r\n");
    fs::remove(journal);
    submit(kSale);
    ASSERT_TRUE(ended());
    EXPECT_EQ(read("FINESCO.001"), "finesco") << read("SR_ERR.001");
    EXPECT_EQ(Count(reg->journal(), kTender), 1);
    EXPECT_EQ(heard, (std::vector<std::string>{"journal raised", "journal cleared"}));
}

// A journal line that cannot be written during a run: without the line of the first command
// nothing of the receipt is sent (a crash would read as nothing sent); any other missing line
// is told to the operator, and the request ends as the register says.
TEST_F(HostEdges, JournalLinesThatCannotBeWrittenDuringARun) {
    const struct {
        const char* word;
        const char* result;  // SR_ERR's first four characters, or FINESCO
        int tenders;
    } rows[] = {
        {"first id=", "E511", 0},          {"register id=", "FINESCO", 1},
        {"sale-closed id=", "FINESCO", 1}, {"outcome id=", "FINESCO", 1},
        {"delivered id=", "FINESCO", 1},
    };
    start();
    std::vector<std::string> heard;
    driver->observers.attention = [&](const std::string& key, const std::string& why) {
        if (key == kJournalAttentionKey) heard.push_back(why.empty() ? "cleared" : "raised");
    };
    identify();
    for (const auto& r : rows) {
        platform::RefusesWritesWith io(r.word);
        driver->journal().setFileIo(&io);
        heard.clear();
        const std::size_t before = reg->journal().size();
        submit(kSale);
        ASSERT_TRUE(ended()) << r.word;
        driver->journal().setFileIo(nullptr);
        const std::string result = has("FINESCO.001") ? "FINESCO" : read("SR_ERR.001").substr(0, 4);
        EXPECT_EQ(result, r.result) << r.word;
        EXPECT_EQ(Count(journalFrom(before), kTender), r.tenders) << r.word;
        // The warning of the row before is cleared by this request's record, then raised.
        ASSERT_FALSE(heard.empty()) << r.word;
        EXPECT_EQ(heard.back(), "raised") << r.word;
    }
    // The next request's record clears the warning.
    heard.clear();
    submit(kSale);
    ASSERT_TRUE(ended());
    EXPECT_EQ(heard, std::vector<std::string>{"cleared"});
}

// What a start finds in the data folder: a request never accepted is told it was not run; a
// result owed from before the stop is given; the messages stay through the identification.
TEST_F(HostEdges, StartTellsTheHostWhatItFinds) {
    WriteWholeFile(data + "/SR_DATI.002", kSale);
    WriteWholeFile(data + "/SR_START.002", "1");
    // Channel 1: a request that printed, whose FINESCO the full folder did not take.
    WriteWholeFile(data + "/SR_START.001", "1");
    WriteWholeFile(data + "/SR_OUT.001", "MATR,80E12345678;\r\n");
    WriteWholeFile(program + "/KALMAR1_JOURNAL.TXT",
                   "d t accepted id=4 channel=1 start=none dati=none\r\n"
                   "d t outcome id=4 result=0 document=7 channel=1 delivery=pending\r\n");
    channels = "1100";
    start();
    EXPECT_FALSE(has("SR_START.002"));
    EXPECT_EQ(read("SR_ERR.002"),
              "E512: Richiesta trovata all'avvio e non eseguita: nulla "
              "stampato, ripetere l'invio\r\n");
    EXPECT_FALSE(has("SR_START.001"));
    EXPECT_EQ(read("FINESCO.001"), "finesco");
    EXPECT_EQ(read("SR_OUT.001"), "MATR,80E12345678;\r\n");
    identify();
    EXPECT_TRUE(has("SR_ERR.002"));
    EXPECT_TRUE(has("FINESCO.001"));
    EXPECT_NE(ReadWholeFile(program + "/KALMAR1_JOURNAL.TXT").find("delivered id=4"),
              std::string::npos);
}

// A pipe under a name read at start-up, which the host's group may write, never holds the
// start: the driver comes up and serves; the journal's pipe refuses requests with a reason.
TEST_F(HostEdges, PipesUnderStartUpNamesNeverHoldTheStart) {
    for (const char* name : {"KMCHKSCO.TXT", "KMTIMER1.TXT", "KMVALIVA.txt", "KALMAR1_JOURNAL.TXT"})
        ASSERT_EQ(mkfifo((program + "/" + name).c_str(), 0600), 0) << name;
    start();
    identify();
    submit(kSale);
    ASSERT_TRUE(ended());
    EXPECT_EQ(read("SR_ERR.001").substr(0, 4), "E511") << read("SR_ERR.001");
    EXPECT_EQ(Count(reg->journal(), kTender), 0);
}

}  // namespace
}  // namespace kalmar1::app
