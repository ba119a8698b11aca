// The request file set on a real folder: start-up clean-up, the scan, the end of a request,
// the result files and the register's errors.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>

#include <Version.h>

#include "app/Driver.h"
#include "app/RequestFiles.h"
#include "app/StationView.h"
#include "app/Transmission.h"
#include "platform/Clock.h"
#include "platform/DataMutex.h"
#include "platform/EventPump.h"
#include "platform/MessageSink.h"
#include "tests/support/DriverOnTempFolders.h"
#include "tests/support/ScriptedRegisterWork.h"

namespace kalmar1::app {
namespace {

namespace fs = std::filesystem;

// The channel whose request the scan accepts, or 0.
int ScanChannel(Driver& d) {
    CycleOutcome identification;
    const auto request = d.cycle().iVerifyStartPos1(identification);
    return request ? request->channel : 0;
}

class StationFiles : public testing::DriverOnTempFolders {
protected:
    void touch(const std::string& name, const std::string& content = "x") {
        WriteWholeFile(data + "/" + name, content);
    }
    bool has(const std::string& name) const { return fs::exists(data + "/" + name); }
    std::string read(const std::string& name) const { return ReadWholeFile(data + "/" + name); }
};

// Every request file goes at start-up, but a request found waiting is told first that it was
// not run: its SR_ERR stays.
TEST_F(StationFiles, StartUpDropsEveryRequestFileAndWritesTheTimerFile) {
    for (int n = 1; n <= 4; ++n) {
        for (const char* base : {"SR_START", "SR_MATR", "SR_ERR", "SR_DATI", "SR_OUT", "FINESCO"}) {
            if (n != 2 || std::string(base) != "SR_START") touch(ChannelFileName(base, n));
        }
    }
    touch("OTHER.TXT");
    WriteWholeFile(program + "/KMTIMER1.TXT", "75\r\n");
    auto d = start();
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(data)) left.push_back(e.path().filename());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left,
              (std::vector<std::string>{"OTHER.TXT", "SR_ERR.001", "SR_ERR.003", "SR_ERR.004"}));
    EXPECT_EQ(read("SR_ERR.001"),
              "E512: Richiesta trovata all'avvio e non eseguita: nulla "
              "stampato, ripetere l'invio\r\n");
    EXPECT_EQ(ReadWholeFile(program + "/KMTIMER1.TXT"), "60\r\n");
    EXPECT_EQ(d->pollingTimerIntervalMs(), 60000);
    EXPECT_TRUE(d->pollingTimerActive());
}

TEST_F(StationFiles, MissingDataFolderStopsStartUp) {
    DriverOptions o;
    o.programDir = program;
    o.dataDirOverride = data + "/missing/";
    Driver d(o, clock, pump, mutex, messages, view);
    EXPECT_FALSE(d.start());
    ASSERT_EQ(messages.boxes.size(), 1u);
    EXPECT_EQ(messages.boxes[0], data + "/missing : DIR NON ESISTENTE");
}

TEST_F(StationFiles, CustomDataFolderFromTheUserStore) {
    DriverOptions o;
    o.programDir = program;
    o.customDataDir = [&] { return data + "/"; };
    Driver d(o, clock, pump, mutex, messages, view);
    ASSERT_TRUE(d.start());
    EXPECT_EQ(d.dataFolder(), data);
    o.customDataDir = [&] { return data + "/nowhere"; };
    Driver d2(o, clock, pump, mutex, messages, view);
    ASSERT_TRUE(d2.start());
    EXPECT_EQ(d2.dataFolder(), program);
}

TEST_F(StationFiles, ScanOrderAndIdentificationRequests) {
    auto d = start();
    kalmar1::testing::ScriptedRegisterWork work(*d);
    std::vector<int> asked;
    work.onIdentify = [&](int n) {
        asked.push_back(n);
        return ecrlink::NotIdentified{"no answer"};
    };

    // Nothing identified: channel 1 asks for an identification first. It fails, and the scan
    // asks no further channel, so the register is never bound to whichever channel happens to
    // be tried when it comes back.
    touch("SR_START.001");
    EXPECT_EQ(ScanChannel(*d), 0);
    EXPECT_EQ(asked, (std::vector<int>{1}));
    EXPECT_EQ(d->run().currentChannel, 0);
    // The request waiting on the channel is told at once.
    EXPECT_FALSE(has("SR_START.001"));
    EXPECT_EQ(read("SR_ERR.001"),
              "E501: Dump non eseguito, verificare se Ecr in errore o non connesso\r\n");
    fs::remove(data + "/SR_ERR.001");

    // Channels 1 and 3 identified with requests: 1 first, FINESCO and SR_OUT of it go, SR_ERR
    // stays.
    asked.clear();
    d->settings().channelEnabled = {true, false, true, false};
    touch("SR_MATR.001");
    touch("SR_MATR.003");
    touch("SR_START.001");
    touch("SR_START.003");
    touch("FINESCO.001");
    touch("SR_OUT.001");
    touch("SR_ERR.001");
    EXPECT_EQ(ScanChannel(*d), 1);
    EXPECT_FALSE(has("FINESCO.001"));
    EXPECT_FALSE(has("SR_OUT.001"));
    EXPECT_TRUE(has("SR_ERR.001"));
    EXPECT_TRUE(asked.empty());

    // With no request, the current channel rests on the highest identified channel.
    fs::remove(data + "/SR_START.001");
    fs::remove(data + "/SR_START.003");
    EXPECT_EQ(ScanChannel(*d), 0);
    EXPECT_EQ(d->run().currentChannel, 3);
}

// A wait inside a run services events, and a scan may come from there: it must not talk to the
// register the run is using.
TEST_F(StationFiles, IdentificationNotAskedWhileBusyOrClosing) {
    auto d = start();
    kalmar1::testing::ScriptedRegisterWork work(*d);
    int asked = 0;
    work.onIdentify = [&](int) {
        ++asked;
        return ecrlink::NotIdentified{"no answer"};
    };
    d->settings().channelEnabled = {true, true, false, false};
    touch("SR_MATR.001");
    touch("SR_DATI.001");
    touch("SR_START.001");
    std::vector<RequestCycle::Phase> phases;
    work.onRun = [&] {
        phases.push_back(d->cycle().phase());
        EXPECT_EQ(d->cycle().ScanAndRun().kind, CycleOutcome::Kind::Idle);
        EXPECT_FALSE(d->cycle().RequestEcrIdentification(2));
        return RunResult::Completed;
    };
    d->ScanAndRun();
    EXPECT_EQ(phases, std::vector<RequestCycle::Phase>{RequestCycle::Phase::Running});
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(d->cycle().phase(), RequestCycle::Phase::Idle);

    d->run().closing = true;
    ScanChannel(*d);
    EXPECT_EQ(asked, 0);
}

TEST_F(StationFiles, RequestWithoutCommandFileGetsE506) {
    auto d = start();
    kalmar1::testing::ScriptedRegisterWork work(*d);
    touch("SR_MATR.002");
    touch("SR_START.002");
    d->settings().channelEnabled = {false, true, false, false};
    int runs = 0;
    work.onRun = [&] { return ++runs, RunResult::Completed; };
    d->ScanAndRun();
    EXPECT_EQ(runs, 0);
    EXPECT_FALSE(has("SR_START.002"));
    EXPECT_FALSE(has("FINESCO.002"));
    EXPECT_EQ(read("SR_ERR.002"),
              "E506: Trasmissione non avvenuta: file di input non presente\r\n");
}

TEST_F(StationFiles, FinishRunWritesTheResultFiles) {
    struct Row {
        const char* name;
        RunResult result;
        bool finesco;
        const char* err;  // nullptr: no SR_ERR
        bool datiKept;
    } rows[] = {
        {"success with an old SR_ERR", RunResult::Completed, true, nullptr, false},
        {"open receipt", RunResult::ReceiptLeftOpen, false,
         "E503: Scontrino aperto, chiudere e riavviare l'esecuzione\r\n", true},
        {"command file vanished", RunResult::CommandFileMissing, false,
         "E-100: Errore generico sull'Ecr; correggere e riavviare l'esecuzione\r\n", true},
    };
    auto d = start();
    kalmar1::testing::ScriptedRegisterWork work(*d);
    d->settings().channelEnabled = {true, false, false, false};
    for (const auto& r : rows) {
        touch("SR_MATR.001");
        touch("SR_START.001");
        touch("SR_DATI.001");
        touch("SR_ERR.001", "old\r\n");
        work.onRun = [&] { return r.result; };
        d->ScanAndRun();
        EXPECT_FALSE(has("SR_START.001")) << r.name;
        EXPECT_EQ(has("FINESCO.001"), r.finesco) << r.name;
        if (r.finesco) {
            EXPECT_EQ(read("FINESCO.001"), "finesco") << r.name;
        }
        EXPECT_EQ(has("SR_ERR.001"), r.err != nullptr) << r.name;
        if (r.err) {
            EXPECT_EQ(read("SR_ERR.001"), r.err) << r.name;
        }
        EXPECT_EQ(has("SR_DATI.001"), r.datiKept) << r.name;
        EXPECT_FALSE(d->runInProgress()) << r.name;
        fs::remove(data + "/FINESCO.001");
        fs::remove(data + "/SR_ERR.001");
    }
}

TEST_F(StationFiles, RegisterErrorsDuringARun) {
    auto d = start();
    kalmar1::testing::ScriptedRegisterWork work(*d);
    d->settings().channelEnabled = {false, true, false, false};
    touch("SR_MATR.002");
    touch("SR_DATI.002");
    touch("SR_START.002");
    // Outside a run nothing is told to a host: no request has been accepted.
    d->onRegisterError(7);
    EXPECT_FALSE(has("SR_ERR.002"));

    // Inside a run the message stands in SR_ERR, but the request ends with the run alone: an
    // error the run recovers from never reaches the host as its result.
    std::vector<std::string> seen;
    work.onRun = [&] {
        d->onRegisterError(807);
        seen.push_back(has("SR_ERR.002") ? read("SR_ERR.002") : "none");
        d->onRegisterError(103);
        seen.push_back(read("SR_ERR.002"));
        d->onRegisterError(7);
        seen.push_back(read("SR_ERR.002"));
        seen.push_back(has("SR_START.002") ? "start" : "ended");
        return RunResult::Completed;
    };
    d->ScanAndRun();
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "none", "E103: Coperchio aperto: chiudere coperchio\r\n",
                        "E007: Errore generico sull'Ecr; correggere e riavviare l'esecuzione\r\n",
                        "start"}));
    EXPECT_FALSE(has("SR_START.002"));
    EXPECT_FALSE(has("SR_ERR.002"));
    EXPECT_EQ(read("FINESCO.002"), "finesco");
}

// The run answers the request the scan accepted, and only that one: a request the host writes
// anew meanwhile (a new SR_DATI and a new SR_START) is left to the next scan; a signal merely
// touched (its permissions) or written again over the same SR_DATI is the same request.
TEST_F(StationFiles, RunAnswersOnlyTheRequestItAccepted) {
    auto d = start();
    kalmar1::testing::ScriptedRegisterWork work(*d);
    d->settings().channelEnabled = {true, false, false, false};
    touch("SR_MATR.001");
    touch("SR_DATI.001");
    touch("SR_START.001");
    int runs = 0;
    work.onRun = [&] {
        if (++runs == 1) {
            fs::remove(data + "/SR_START.001");
            touch("SR_DATI.001", "SALE,N1,P1;\r\n");
            touch("SR_START.001", "a new request\r\n");
        }
        return RunResult::Completed;
    };
    d->ScanAndRun();
    EXPECT_TRUE(has("SR_START.001"));
    EXPECT_FALSE(has("FINESCO.001"));
    EXPECT_NE(read("LOGFILE.TXT").find("replaced during the run"), std::string::npos);
    d->ScanAndRun();
    EXPECT_EQ(runs, 2);
    EXPECT_FALSE(has("SR_START.001"));
    EXPECT_EQ(read("FINESCO.001"), "finesco");

    touch("SR_DATI.001");
    touch("SR_START.001");
    work.onRun = [&] {
        fs::permissions(data + "/SR_START.001", fs::perms::owner_read, fs::perm_options::replace);
        return RunResult::Completed;
    };
    d->ScanAndRun();
    EXPECT_FALSE(has("SR_START.001"));
    EXPECT_EQ(read("FINESCO.001"), "finesco");

    touch("SR_DATI.001");
    touch("SR_START.001");
    work.onRun = [&] {
        fs::remove(data + "/SR_START.001");
        touch("SR_START.001", "written again\r\n");
        return RunResult::Completed;
    };
    d->ScanAndRun();
    EXPECT_FALSE(has("SR_START.001"));
    EXPECT_EQ(read("FINESCO.001"), "finesco");
}

TEST_F(StationFiles, DeleteFailureIsLoggedAndSkipped) {
    auto d = start();
    // A folder in place of the file cannot be deleted as a file.
    fs::create_directories(data + "/SR_OUT.001/inner");
    d->files().SubKillFileOut(1);
    const std::string log = read("LOGFILE.TXT");
    EXPECT_NE(log.find(" Errore nella Kill di SR_OUT\r\n"), std::string::npos) << log;
}

TEST_F(StationFiles, ShutDownCleansChannelsAndWritesSettings) {
    auto d = start();
    touch("SR_MATR.001");
    touch("SR_DATI.001");
    touch("SR_OUT.003");
    d->settings().channelEnabled = {true, false, true, true};
    d->stop();
    EXPECT_FALSE(has("SR_MATR.001"));
    EXPECT_FALSE(has("SR_OUT.003"));
    EXPECT_TRUE(has("SR_DATI.001"));
    EXPECT_EQ(ReadWholeFile(program + "/KMCHKCOM.TXT"), "1011\r\n");
    EXPECT_TRUE(fs::exists(program + "/KMCHKSCO.TXT"));
}

TEST_F(StationFiles, ShutDownDuringARunLeavesTheRequest) {
    auto d = start();
    kalmar1::testing::ScriptedRegisterWork work(*d);
    d->settings().channelEnabled = {true, false, false, false};
    touch("SR_MATR.001");
    touch("SR_DATI.001");
    touch("SR_START.001");
    bool stopped = false;
    work.onRun = [&] {
        d->stop();
        stopped = true;
        EXPECT_TRUE(pump.aborted());
        EXPECT_TRUE(has("SR_START.001"));
        EXPECT_TRUE(has("SR_MATR.001"));
        EXPECT_TRUE(fs::exists(program + "/KMCHKSCO.TXT"));
        return RunResult::NoAnswer;
    };
    d->ScanAndRun();
    EXPECT_TRUE(stopped);
    pump.clearAbort();
}

// Channel 1 has its register record; channel 2 is identified by the scan and binds the
// register: every other channel is switched off for the rest of the program's run.
TEST_F(StationFiles, SuccessfulIdentificationBindsTheChannel) {
    auto d = start();
    kalmar1::testing::ScriptedRegisterWork work(*d);
    d->settings().channelEnabled = {true, true, false, false};
    touch("SR_MATR.001");
    touch("SR_ERR.002");
    work.onIdentify = [&](int) {
        d->link().ecrInfo().EcrReturnsEnabled = true;
        d->link().ecrInfo().firmware = "1.2.3";
        return ecrlink::Identified{"m 80E12345678A"};
    };
    d->ScanAndRun();
    EXPECT_EQ(read("SR_MATR.002"), "80E12345678\r\nStato: RT\r\nDriverType: RCH LAN \r\nVersion: " +
                                       std::to_string(version::kMajor) + "." +
                                       std::to_string(version::kMinor) + "." +
                                       std::to_string(version::kRevision) + "\r\nFW: 1.2.3\r\n");
    EXPECT_FALSE(has("SR_ERR.002"));
    EXPECT_EQ(d->settings().channelEnabled, (std::array<bool, 4>{false, true, false, false}));
    EXPECT_EQ(d->run().channelLocked, (std::array<bool, 4>{true, false, true, true}));
    EXPECT_EQ(d->run().currentChannel, 2);
    EXPECT_FALSE(d->run().notYetIdentified[1]);
    EXPECT_EQ(d->run().shownSerial, "80E12345678");
}

TEST_F(StationFiles, IdentificationWithoutSerialWritesNoRecord) {
    auto d = start();
    kalmar1::testing::ScriptedRegisterWork work(*d);
    d->settings().channelEnabled = {true, true, false, false};
    work.onIdentify = [](int) { return ecrlink::Identified{"no serial here"}; };
    d->ScanAndRun();
    EXPECT_FALSE(has("SR_MATR.001"));
    EXPECT_EQ(d->run().shownSerial, "Matricola");
    EXPECT_FALSE(d->settings().channelEnabled[1]);
}

TEST(TestReceipt, CommandsSentInsteadOfTheCommandFile) {
    EXPECT_EQ(TestReceiptCommands(),
              (std::vector<std::string>{">U/$1/", "=K", "=R1/$10", "=R2/$20/*2", "=s", "=R1/$10",
                                        "=s", "=R2/$20/*2", "=T1"}));
}

TEST_F(StationFiles, TestReceiptRequest) {
    auto d = start();
    kalmar1::testing::ScriptedRegisterWork work(*d);
    // Nothing identified yet.
    EXPECT_FALSE(d->requestTestReceipt());
    ASSERT_EQ(messages.ecr.size(), 1u);
    EXPECT_EQ(messages.ecr[0], "DUMP NON ANCORA ESEGUITO");
    EXPECT_FALSE(d->run().testReceiptPending);

    // Channels 1 and 3 identified: the test goes to 3, and the command is disabled until the
    // run has ended.
    d->settings().channelEnabled = {true, false, true, false};
    touch("SR_MATR.001");
    touch("SR_MATR.003");
    d->run().notYetIdentified = {false, true, false, true};
    EXPECT_TRUE(d->requestTestReceipt());
    EXPECT_EQ(read("SR_DATI.003"),
              "=R1/$10\r\n=R2/$20/*2\r\n=s\r\n=R1/$10\r\n=s\r\n=R2/$20/*2\r\n=T1\r\n");
    EXPECT_EQ(read("SR_START.003"), "00000000\r\n");
    EXPECT_FALSE(d->requestTestReceipt());

    // A host request of channel 1 runs first and is not the test; the test run comes next.
    touch("SR_START.001");
    touch("SR_DATI.001");
    std::vector<std::pair<int, bool>> runs;
    work.onRun = [&] {
        runs.emplace_back(d->run().currentChannel, d->cycle().running()->test);
        return RunResult::Completed;
    };
    d->ScanAndRun();
    EXPECT_TRUE(d->run().testReceiptPending);
    d->ScanAndRun();
    EXPECT_EQ(runs, (std::vector<std::pair<int, bool>>{{1, false}, {3, true}}));
    EXPECT_FALSE(d->run().testReceiptPending);
    EXPECT_TRUE(d->run().testCommandEnabled);
    // A later host request of channel 3 is never taken for the test.
    touch("SR_START.003");
    touch("SR_DATI.003");
    d->ScanAndRun();
    EXPECT_EQ(runs.back(), (std::pair<int, bool>{3, false}));
}

}  // namespace
}  // namespace kalmar1::app
