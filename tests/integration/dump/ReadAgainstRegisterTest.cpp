// READ lines of a host's command file against the virtual register: the exact files of every
// kind, with and without the reset, the register's journal of the reading-mode commands, and
// the failures (no answer, a folder that does not exist).

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <memory>
#include <string>
#include <vector>

#include "Version.h"
#include "conversion/CommandConverter.h"
#include "conversion/ConversionServices.h"
#include "dump/DumpSettings.h"
#include "dump/EcrDump.h"
#include "dump/ReadRunner.h"
#include "ecrlink/EcrLink.h"
#include "ecrlink/LinkEvents.h"
#include "ecrlink/LinkSettings.h"
#include "platform/Clock.h"
#include "platform/DataMutex.h"
#include "platform/EventPump.h"
#include "platform/MessageSink.h"
#include "platform/SafeFiles.h"
#include "tests/support/FullDiskIo.h"
#include "tests/support/NullDataMutex.h"
#include "tests/support/RecordingLinkEvents.h"
#include "tests/support/RecordingMessageSink.h"
#include "tools/sim/VirtualRegister.h"

namespace kalmar1::dump {
namespace {

// Every duration of the link and the register shrinks by this factor: enough that a test is
// quick, not so much that a loaded machine's scheduling delay outlasts a wait (at 0.02 a 3 s
// wait was 60 ms, and a busy suite now and then cut a dump short).
constexpr double kTimeScale = 0.1;

void EnsureApplication() {
    static int argc = 1;
    static char name[] = "dump_integration_test";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance() == nullptr) new QCoreApplication(argc, argv);
}

std::string ReadFile(const std::string& path) {
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly)) return "<missing>";
    return f.readAll().toStdString();
}

using Journal = std::vector<std::string>;

// The conversion's window on the dumps: READ lines go to the runner.
class ReadServices : public conversion::ConversionServices {
public:
    explicit ReadServices(ReadRunner& runner) : runner_(runner) {}
    bool runRead(int kind, bool zero, const std::string& outputPath) override {
        return runner_.runRead(kind, zero, outputPath);
    }

private:
    ReadRunner& runner_;
};

struct Rig {
    explicit Rig(sim::SimOptions options = {}, DumpSettings dumpSettings = {})
        : dumpSettings_(std::move(dumpSettings)) {
        clock.setTimeScale(kTimeScale);
        options.timeScale = kTimeScale;
        reg = std::make_unique<sim::VirtualRegister>(options);
        EXPECT_TRUE(reg->listen(0));
        reg->setClock([] { return QDateTime(QDate(2026, 12, 5), QTime(11, 46, 20)); });
        settings.remoteIp = "127.0.0.1";
        settings.remotePort = reg->port();
        settings.dataFolder = dir.path().toStdString();
        settings.onda = false;
        // The model flags come from the identification, as in the driver.
        EXPECT_TRUE(ecrlink::IdentifiedIn(link.IdentifyEcr()));
        EXPECT_TRUE(link.ResetReStartConnection(settings.connectionTimeoutSeconds()));
    }

    ecrlink::Reply send(const std::string& command) { return link.Send(command).kind; }

    // Two paid receipts, one with a returned item, and a voided one.
    void sell() {
        for (const char* c : {"=R1/$12.50/*2", "=R3/$4.00", "=T1/$30.00", "=O2", "=R2/$10.00", "=r",
                              "=R4/$3.00", "=T3/$7.00", "=R1/$5.00", "=k"}) {
            EXPECT_EQ(send(c), ecrlink::Reply::Answered) << c;
        }
    }

    // Converts a command file holding `lines` for channel 1, as a run does.
    // A reading that cannot be saved fails the conversion, so the host gets SR_ERR.
    void convert(const std::string& lines,
                 conversion::ConversionResult expected = conversion::ConversionResult::Done) {
        const std::string path = dir.path().toStdString() + "/SR_DATI.001";
        QFile f(QString::fromStdString(path));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(lines.data(), static_cast<qint64>(lines.size()));
        f.close();
        conversion::ConversionSetup setup;
        setup.dataFolder = dir.path().toStdString();
        setup.programFolder = dir.path().toStdString();
        setup.channel = 1;
        setup.ecr.modelGroupA = link.ecrInfo().EcrModelGroupA;
        std::string input = path;
        std::vector<std::string> commands;
        ASSERT_EQ(conversion::ConvertCommandFile(input, commands, setup, conversionState, services),
                  expected);
        // A READ line adds nothing to the receipt: the list holds only its opening clear.
        EXPECT_EQ(commands, std::vector<std::string>{"=K"});
    }

    // The commands the register executed since `from`.
    Journal journalSince(std::size_t from) const {
        const auto& j = reg->journal();
        return Journal(j.begin() + static_cast<std::ptrdiff_t>(from), j.end());
    }

    std::string file(const std::string& name) const {
        return ReadFile(dir.path().toStdString() + "/" + name);
    }
    std::string received() const { return file("DataReceived.txt"); }

    struct Application {
        Application() { EnsureApplication(); }
    } application;
    QTemporaryDir dir;
    platform::Clock clock;
    platform::EventPump pump{clock};
    platform::NullDataMutex mutex;
    platform::RecordingMessageSink messages;
    ecrlink::RecordingLinkEvents events;
    ecrlink::LinkSettings settings;
    ecrlink::EcrLink link{settings, pump, mutex, messages, events};
    std::unique_ptr<sim::VirtualRegister> reg;
    DumpSettings dumpSettings_;
    EcrDump dump{link, dumpSettings_, link.ecrInfo().EcrModelGroupA, &messages};
    ReadRunner runner{dump};
    ReadServices services{runner};
    conversion::ConversionState conversionState;
};

sim::SimOptions GroupA() {
    sim::SimOptions o;
    o.model = "T3";
    return o;
}

const std::string kTotalsTable =
    "DataCode|DataDescription|RchCode|Qty|Value\r\n"
    "124|TOTALE 1|1|0.000|29.00\r\n"
    "11|RESO MERCE|37|0.000|0.00\r\n"
    "12|ANNULLO SCONTRINO|39|0.000|5.00\r\n"
    "19|TOTALE VENDITE|40|2.000|36.00\r\n"
    "19|VENDITE NETTE|41|0.000|36.00\r\n"
    "16|TOTALE RICEVUTE |48|0.000|0.00\r\n"
    "28|TOTALE CREDITI|74|0.000|0.00\r\n"
    "51|TOTALE GENERALE|45|0.000|36.00\r\n";
const std::string kTotalsAfterReset =
    "DataCode|DataDescription|RchCode|Qty|Value\r\n"
    "124|TOTALE 1|1|0.000|29.00\r\n"
    "11|RESO MERCE|37|0.000|0.00\r\n"
    "12|ANNULLO SCONTRINO|39|0.000|0.00\r\n"
    "19|TOTALE VENDITE|40|0.000|0.00\r\n"
    "19|VENDITE NETTE|41|0.000|0.00\r\n"
    "16|TOTALE RICEVUTE |48|0.000|0.00\r\n"
    "28|TOTALE CREDITI|74|0.000|0.00\r\n"
    "51|TOTALE GENERALE|45|0.000|36.00\r\n";
const std::string kDepartmentRows =
    "141|TOT. VEND. REPARTI|2.000|25.00|1\r\n"
    "141|TOT. VEND. REPARTI|1.000|10.00|2\r\n"
    "141|TOT. VEND. REPARTI|1.000|4.00|3\r\n"
    "141|TOT. VEND. REPARTI|-1.000|-3.00|4\r\n";
const std::string kDepartmentHeader = "DataCode|DataDescription|Quantity|Value|Index\r\n";
const std::string kVatTable =
    "DataCode|DataDescription|Tax|Value|Index\r\n"
    "140|TOT. VEND. IVA|22.00|25.00|1\r\n"
    "140|TOT. VEND. IVA|10.00|10.00|2\r\n"
    "140|TOT. VEND. IVA|4.00|4.00|3\r\n"
    "140|TOT. VEND. IVA|0.00|0.00|4\r\n"
    "140|TOT. VEND. IVA|0.00|-3.00|4\r\n";
const std::string kOperatorHeader = "DataCode|DataDescription|PaymentType|Qty|Value|Index\r\n";
const std::string kOperatorTable = kOperatorHeader +
                                   "144|TOT. VEND. OPERATORI|1|1.000|29.00|1\r\n"
                                   "144|TOT. VEND. OPERATORI|3|1.000|7.00|2\r\n";
const std::string kCounters =
    "DataCode|DataDescription|Value|Index\r\n"
    "2|GRAN TOTALE|36.00\r\n"
    "12|TOT. ANN. SCONTR.|5.00\r\n"
    "1|TOT. FISCALE GIORN.|36.00\r\n"
    "83|NUM. CHIUS. GIORN.|0\r\n"
    "11|TOT. RESI|3.00\r\n"
    "28|TOT. CREDITO|0.00\r\n"
    "99|DATA_ORA|05/12/2026|11:46:20\r\n";

std::string VersionLine() {
    return "Versione " + std::to_string(version::kMajor) + "." + std::to_string(version::kMinor) +
           ".0." + std::to_string(version::kRevision) + "\r\n";
}

Journal Cycle(const std::string& command) {
    return {"=K", "=C2", command, "=K", "=C1", "=K"};
}
Journal Zero(const std::string& command) {
    return {"=C3", command, "=K", "=C1", "=K"};
}
Journal Concat(std::initializer_list<Journal> parts) {
    Journal out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
const Journal kQueries{"<</?8", "<</?k", "<</?1", "<</?7", "<</?r", "<</?5", "<</?d"};

// Each kind on a group A register: the file it writes and what the register executed.
struct KindCase {
    const char* name;
    const char* line;
    std::string file;
    Journal journal;
};

class ReadKinds : public testing::TestWithParam<KindCase> {};

TEST_P(ReadKinds, WritesTheFile) {
    const KindCase& c = GetParam();
    Rig rig(GroupA());
    ASSERT_TRUE(rig.link.ecrInfo().EcrModelGroupA);
    rig.sell();
    const std::size_t from = rig.reg->journal().size();
    rig.convert(std::string(c.line) + "\r\n");
    EXPECT_EQ(rig.received(), c.file);
    EXPECT_EQ(rig.journalSince(from), c.journal);
}

INSTANTIATE_TEST_SUITE_P(
    GroupA, ReadKinds,
    testing::Values(
        KindCase{"Kind1", "READ,N1;",
                 kCounters + VersionLine() + kVatTable + kTotalsTable + kDepartmentHeader +
                     kDepartmentRows,
                 Concat({kQueries, {"=K"}, Cycle("=C508"), Cycle("=C503"), Cycle("=C501")})},
        KindCase{"Kind2", "READ,N2;", kCounters, kQueries},
        KindCase{"Kind3", "READ,N3;", kTotalsTable, Cycle("=C503")},
        KindCase{"Kind4", "READ,N4;", kDepartmentHeader + kDepartmentRows, Cycle("=C501")},
        KindCase{"Kind5", "READ,N5;", kVatTable, Cycle("=C508")},
        KindCase{"Kind5WithZ", "READ,N5,Z;", kVatTable, Cycle("=C508")},
        KindCase{"Kind6", "READ,N6;", kDepartmentHeader + kDepartmentRows, Cycle("=C506")},
        KindCase{"Kind7", "READ,N7;", kOperatorTable, Cycle("=C514")},
        KindCase{"Kind9", "READ,N9;", "<missing>", {}}),
    [](const testing::TestParamInfo<KindCase>& p) { return p.param.name; });

// With Z the table is read, then reset: a second reading finds it empty.
struct ZeroCase {
    const char* name;
    const char* line;
    std::string first;
    std::string second;
    Journal zero;
};

class ReadWithReset : public testing::TestWithParam<ZeroCase> {};

TEST_P(ReadWithReset, ResetsWhatWasRead) {
    const ZeroCase& c = GetParam();
    Rig rig(GroupA());
    rig.sell();
    const std::size_t from = rig.reg->journal().size();
    rig.convert(std::string(c.line) + "\r\n");
    EXPECT_EQ(rig.received(), c.first);
    const Journal all = rig.journalSince(from);
    ASSERT_GE(all.size(), c.zero.size());
    EXPECT_EQ(Journal(all.end() - static_cast<std::ptrdiff_t>(c.zero.size()), all.end()), c.zero);

    // The same reading without Z shows what is left.
    std::string again = c.line;
    again.erase(again.find(",Z"), 2);
    rig.convert(again + "\r\n");
    EXPECT_EQ(rig.received(), c.second);
}

INSTANTIATE_TEST_SUITE_P(
    GroupA, ReadWithReset,
    testing::Values(ZeroCase{"Kind2ClosesTheDay", "READ,N2,Z;", kCounters,
                             "DataCode|DataDescription|Value|Index\r\n"
                             "2|GRAN TOTALE|36.00\r\n"
                             "12|TOT. ANN. SCONTR.|5.00\r\n"
                             "1|TOT. FISCALE GIORN.|0.00\r\n"
                             "83|NUM. CHIUS. GIORN.|1\r\n"
                             "11|TOT. RESI|3.00\r\n"
                             "28|TOT. CREDITO|0.00\r\n"
                             "99|DATA_ORA|05/12/2026|11:46:20\r\n",
                             Zero("=C10")},
                    ZeroCase{"Kind3", "READ,N3,Z;", kTotalsTable, kTotalsAfterReset, Zero("=C503")},
                    ZeroCase{"Kind4", "READ,N4,Z;", kDepartmentHeader + kDepartmentRows,
                             kDepartmentHeader, Zero("=C501")},
                    ZeroCase{"Kind6", "READ,N6,Z;", kDepartmentHeader + kDepartmentRows,
                             kDepartmentHeader, Concat({Zero("=C503"), Zero("=C506")})},
                    ZeroCase{"Kind7", "READ,N7,Z;", kOperatorTable, kOperatorHeader,
                             Zero("=C514")}),
    [](const testing::TestParamInfo<ZeroCase>& p) { return p.param.name; });

TEST(ReadResets, Kind6ResetsTheTotalsTableToo) {
    Rig rig(GroupA());
    rig.sell();
    rig.convert("READ,N6,Z;\r\n");
    rig.convert("READ,N3;\r\n");
    EXPECT_EQ(rig.received(), kTotalsAfterReset);
    // The first departments table is kept apart.
    rig.convert("READ,N4;\r\n");
    EXPECT_EQ(rig.received(), kDepartmentHeader + kDepartmentRows);
}

TEST(ReadOtherModels, ReadingModeAroundEveryDump) {
    for (bool split : {false, true}) {
        sim::SimOptions options;  // "P1": outside group A
        options.splitAckAndAnswer = split;
        Rig rig(options);
        ASSERT_FALSE(rig.link.ecrInfo().EcrModelGroupA);
        rig.sell();
        const std::size_t from = rig.reg->journal().size();
        rig.convert("READ,N4,Z,:departments.txt;\r\n");
        EXPECT_EQ(rig.file("departments.txt"), kDepartmentHeader + kDepartmentRows) << split;
        EXPECT_EQ(rig.journalSince(from),
                  (Journal{"=C6",   "=S926", "=C120", "=R1",   "=S",  "=K",  "=C2",
                           "=C501", "=C6",   "=S926", "=C120", "=R0", "=S",  "=K",
                           "=C1",   "=K",    "=C3",   "=C501", "=K",  "=C1", "=K"}))
            << split;
        EXPECT_FALSE(rig.reg->state().dumpBooks.readingMode);
        EXPECT_EQ(rig.reg->state().keyLetter, 'R');
    }
}

TEST(ReadOtherModels, WithoutTheReadingModeTheRegisterRefuses) {
    // A register that refuses the reading mode answers no dump: the file keeps its header.
    Rig rig;
    rig.sell();
    rig.reg->addFault(sim::Fault::OnCommand("=R1").ErrorAnswer(17));
    const std::size_t from = rig.reg->journal().size();
    rig.convert("READ,N4;\r\n");
    EXPECT_EQ(rig.received(), kDepartmentHeader);
    EXPECT_EQ(rig.journalSince(from), (Journal{"=C6", "=S926", "=C120", "=K", "=C6", "=S926",
                                               "=C120", "=R0", "=S", "=K", "=C1", "=K"}));
}

TEST(ReadFailures, DumpWithoutAnswerLeavesTheHeader) {
    struct Case {
        const char* name;
        sim::Fault fault;
    };
    const Case cases[] = {
        {"Silence", sim::Fault::OnCommand("=C501").Silence()},
        {"AckOnly", sim::Fault::OnCommand("=C501").AckWithoutAnswer()},
        {"Refused", sim::Fault::OnCommand("=C501").ErrorAnswer(42)},
    };
    for (const auto& c : cases) {
        Rig rig(GroupA());
        rig.sell();
        rig.reg->addFault(c.fault);
        rig.convert("READ,N4;\r\n");
        EXPECT_EQ(rig.received(), kDepartmentHeader) << c.name;
        // The register is back in REG and takes the next command.
        EXPECT_EQ(rig.reg->state().keyLetter, 'R') << c.name;
        EXPECT_EQ(rig.send("<</?s"), ecrlink::Reply::Answered) << c.name;
    }
}

TEST(ReadFailures, FolderThatDoesNotExist) {
    Rig rig(GroupA());
    rig.sell();
    const std::string missing = rig.dir.path().toStdString() + "/missing/out";
    const std::size_t from = rig.reg->journal().size();
    rig.convert("READ,N4,:" + missing + ";\r\n", conversion::ConversionResult::ReadingNotSaved);
    rig.convert("READ,N2,:" + missing + ";\r\n", conversion::ConversionResult::ReadingNotSaved);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(missing + ".001")));
    EXPECT_FALSE(QDir(rig.dir.path() + "/missing").exists());
    // No dump was asked for; the register was put back all the same.
    EXPECT_EQ(rig.journalSince(from), (Journal{"=K", "=C1", "=K"}));
}

TEST(ReadFiles, NamesAndSeparators) {
    Rig rig(GroupA(), DumpSettings{","});
    rig.sell();
    QDir(rig.dir.path()).mkdir("out");
    const std::string folder = rig.dir.path().toStdString();
    std::string backslashed = folder + "\\out\\vat";
    rig.convert("READ,N5,:" + backslashed + ";\r\n");
    EXPECT_EQ(rig.file("out/vat.001"),
              "DataCode|DataDescription|Tax|Value|Index\r\n"
              "140|TOT. VEND. IVA|22,00|25,00|1\r\n"
              "140|TOT. VEND. IVA|10,00|10,00|2\r\n"
              "140|TOT. VEND. IVA|4,00|4,00|3\r\n"
              "140|TOT. VEND. IVA|0,00|0,00|4\r\n"
              "140|TOT. VEND. IVA|0,00|-3,00|4\r\n");
    rig.convert("READ,N2,:totali.txt;\r\n");
    EXPECT_EQ(rig.file("totali.txt"),
              "DataCode|DataDescription|Value|Index\r\n"
              "2|GRAN TOTALE|36,00\r\n"
              "12|TOT. ANN. SCONTR.|5,00\r\n"
              "1|TOT. FISCALE GIORN.|36,00\r\n"
              "83|NUM. CHIUS. GIORN.|0\r\n"
              "11|TOT. RESI|3,00\r\n"
              "28|TOT. CREDITO|0,00\r\n"
              "99|DATA_ORA|05/12/2026|11:46:20\r\n");
}

// A reading that cannot be saved (a full disk, a folder that does not exist) is a failed
// READ: no file under the name, not even the one of an earlier reading, the cause in the log,
// and no reset, so that the next reading still finds what this one could not save.
TEST(ReadFailures, ReadingThatCannotBeSavedResetsNothing) {
    struct Case {
        const char* name;
        std::size_t budget;  // bytes the disk takes
        bool missingFolder;  // the READ names a file in a folder that does not exist
        const char* line;    // without its ";" and output field
        std::string after;   // what the same reading without Z then finds
        const char* cause;
    };
    const Case cases[] = {
        {"DiskFullForTotals", 0, false, "READ,N3,Z", kTotalsTable, "write failed: No space left"},
        {"DiskFullMidDepartments", 70, false, "READ,N4,Z", kDepartmentHeader + kDepartmentRows,
         "write failed: No space left"},
        {"DiskFullBeforeTheClosure", 100, false, "READ,N2,Z", kCounters,
         "write failed: No space left"},
        {"MissingFolder", 1 << 20, true, "READ,N7,Z", kOperatorTable,
         "open folder failed: No such file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(GroupA());
        rig.sell();
        platform::FullDiskIo disk(c.budget);
        rig.dump.setFileIo(&disk);
        const std::string earlier = "an earlier reading\r\n";
        QFile old(rig.dir.path() + "/DataReceived.txt");
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write(earlier.data(), static_cast<qint64>(earlier.size()));
        old.close();
        const std::size_t from = rig.reg->journal().size();

        const std::string to =
            c.missingFolder ? ",:" + rig.dir.path().toStdString() + "/missing/out" : "";
        rig.convert(std::string(c.line) + to + ";\r\n",
                    conversion::ConversionResult::ReadingNotSaved);

        EXPECT_EQ(rig.received(), c.missingFolder ? earlier : "<missing>");
        for (const std::string& command : rig.journalSince(from)) EXPECT_NE(command, "=C3");
        std::vector<std::string> logged;
        for (const auto& e : rig.messages.events) {
            if (e.kind == "dump") logged.push_back(e.text);
        }
        ASSERT_EQ(logged.size(), 2u);
        EXPECT_NE(logged[0].find(c.cause), std::string::npos) << logged[0];
        EXPECT_NE(logged[1].find("not reset"), std::string::npos) << logged[1];

        rig.dump.setFileIo(nullptr);
        std::string again = c.line;
        again.erase(again.find(",Z"), 2);
        rig.convert(again + ";\r\n");
        EXPECT_EQ(rig.received(), c.after);
    }
}

// With an Italian separator a failed query writes "0,00", like every other value of the file.
TEST(ReadFiles, FailedCounterKeepsTheFileSeparator) {
    Rig rig(GroupA(), DumpSettings{","});
    rig.sell();
    rig.reg->addFault(sim::Fault::OnCommand("<</?k").ErrorAnswer(42));
    rig.reg->addFault(sim::Fault::OnCommand("<</?5").ErrorAnswer(42));
    rig.convert("READ,N2;\r\n");
    EXPECT_EQ(rig.received(),
              "DataCode|DataDescription|Value|Index\r\n"
              "2|GRAN TOTALE|36,00\r\n"
              "12|TOT. ANN. SCONTR.|0,00\r\n"
              "1|TOT. FISCALE GIORN.|36,00\r\n"
              "83|NUM. CHIUS. GIORN.|0\r\n"
              "11|TOT. RESI|3,00\r\n"
              "28|TOT. CREDITO|0,00\r\n"
              "99|DATA_ORA|05/12/2026|11:46:20\r\n");
}

// A register that answers a dump with bare lines (after its ACK, CR LF separated, ended by an
// ETX, in several writes) gives the same files as one that sends a framed long answer.
TEST(ReadBareDumps, SameFilesAsFramedAnswers) {
    for (const bool groupA : {true, false}) {
        SCOPED_TRACE(groupA ? "group A" : "other model");
        sim::SimOptions options = groupA ? GroupA() : sim::SimOptions{};
        options.bareDumpAnswer = true;
        Rig rig(options);
        rig.sell();
        rig.convert("READ,N1;\r\n");
        EXPECT_EQ(rig.received(), kCounters + VersionLine() + kVatTable + kTotalsTable +
                                      kDepartmentHeader + kDepartmentRows);
        rig.convert("READ,N7,Z;\r\n");
        EXPECT_EQ(rig.received(), kOperatorTable);
        rig.convert("READ,N7;\r\n");
        EXPECT_EQ(rig.received(), kOperatorHeader);
        EXPECT_EQ(rig.reg->state().keyLetter, 'R');
        EXPECT_EQ(rig.send("<</?s"), ecrlink::Reply::Answered);
    }
}

}  // namespace
}  // namespace kalmar1::dump
