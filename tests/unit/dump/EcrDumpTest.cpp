/*
 * Drives the dump routines and the READ runner against a scripted register link that replays
 * queued replies and journals every command, then compares both the file written and the exact
 * command sequence. The cases cover the chains that enter and leave the dump mode (group A models
 * send none), the shapes a dump answer can take, refused steps, appending, paths, the decimal
 * separator, the totals queries, every READ kind with and without its reset, and a disk that fails
 * while the file is written. The fixtures build EcrDump from their own sender, settings and group
 * flag. The tests change those members after construction, so the routines read them at call time.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <deque>
#include <fstream>
#include <map>
#include <sstream>

#include "Version.h"
#include "dump/DumpSettings.h"
#include "dump/EcrDump.h"
#include "dump/ReadRunner.h"
#include "ecrlink/CommandSender.h"
#include "platform/MessageSink.h"
#include "platform/SafeFiles.h"
#include "protocol/Frames.h"
#include "tests/support/FullDiskIo.h"
#include "tests/support/RecordingMessageSink.h"

namespace kalmar1::dump {
namespace {

using Journal = std::vector<std::string>;

// A register link that answers from a script and keeps a journal of what was asked of it:
// commands by their text, raw dump commands as "raw " + command, the raw ACK as "ACK".
class ScriptedSender : public ecrlink::CommandSender {
public:
    // Every exchange must wait for completion. A command with no scripted payload answers
    // O0000000A, and one with no scripted result counts as answered, so a test only lists the
    // commands it wants refused or answered differently.
    ecrlink::ExchangeResult Send(const std::string& command, ecrlink::Wait wait) override {
        journal.push_back(command);
        EXPECT_EQ(wait, ecrlink::Wait::Completion) << command;
        ecrlink::ExchangeResult r;
        r.payload = payloads.count(command) ? payloads[command] : "O0000000A";
        auto it = results.find(command);
        r.kind = it == results.end() ? ecrlink::Reply::Answered : it->second;
        return r;
    }

    // Raw frames are journalled with a raw prefix so that they stay apart from exchanged commands
    // of the same text.
    bool SendFrameNoWait(const std::string& command) override {
        journal.push_back("raw " + command);
        return true;
    }
    // The ACK byte shows as ACK; any other raw write keeps its bytes after a prefix, so an
    // unexpected write breaks the journal comparison.
    bool SendRawBytes(const std::string& bytes) override {
        journal.push_back(bytes == std::string(1, protocol::ACK) ? "ACK" : "bytes " + bytes);
        return true;
    }
    // Each call records its timeout and takes the next scripted pair. Result 1 delivers its text,
    // while 0 (also given once the script is empty) and negative results such as -20 deliver
    // nothing. The queue is shared by every dump run in a test, so a test that runs several dumps
    // queues replies for all of them.
    int WaitRawReply(std::int64_t timeoutMs, std::string& reply) override {
        waits.push_back(timeoutMs);
        reply.clear();
        if (replies.empty()) return 0;
        auto [result, text] = replies.front();
        replies.pop_front();
        if (result == 1) reply = text;
        return result;
    }
    // In the first test the second wait takes this value, after a first wait of 20000 ms.
    std::int64_t continuationWaitMs() const override { return 1250; }

    Journal journal;
    std::map<std::string, ecrlink::Reply> results;
    std::map<std::string, std::string> payloads;
    std::deque<std::pair<int, std::string>> replies;
    std::vector<std::int64_t> waits;
};

const std::string kAck(1, protocol::ACK);

// An answer frame around `payload` (data followed by the sequence letter); the dump reader
// does not check the checksum.
std::string Frame(const std::string& payload) {
    // The frame is STX, a fixed header, the payload, two digits in place of a checksum and ETX.
    // The payload's last character is the sequence letter, which stays in the last piece after the
    // final CR LF.
    return std::string(1, protocol::STX) + "01000N" + payload + "00" +
           std::string(1, protocol::ETX);
}

// Each line is paired with the record it must give: the department line reads as 2.000 units,
// 12.50 and department 3, and the negative line as -1.000, -9.90 and department 1.
const std::string kDepartmentLine = "0400XXXXXXXX030000001250000020000";
const std::string kDepartmentRecord = "141|TOT. VEND. REPARTI|2.000|12.50|3";
const std::string kNegativeLine = "0400XXXXXXXX010000000990000010000#";
const std::string kNegativeRecord = "141|TOT. VEND. REPARTI|-1.000|-9.90|1";
// Two records, a line giving none, and the sequence letter after the last CR LF.
const std::string kDumpPayload =
    kDepartmentLine + "\r\n" + "0200XXXXXXXX010000000100000010000\r\n" + kNegativeLine + "\r\nK";
// Header of the =C501 dump; it is written first even when the register sends no line.
const std::string kHeader501 = "DataCode|DataDescription|Quantity|Value|Index\r\n";

// Entering the dump mode on models outside group A. Leaving repeats the same steps with =R0 in
// place of =R1 and then sends =C1 and =K.
const Journal kEnterChain{"=C6", "=S926", "=C120", "=R1", "=S", "=K"};
const Journal kLeaveChain{"=C6", "=S926", "=C120", "=R0", "=S", "=K", "=C1", "=K"};

Journal Concat(std::initializer_list<Journal> parts) {
    Journal out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Binary mode, so the CR LF line ends are compared exactly as written.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool Exists(const std::string& path) {
    return std::ifstream(path).good();
}

// dump_ is declared after the members it takes, so they exist when it is built. Tests set groupA_
// or settings_ afterwards, and the dump sees the change.
class EcrDumpTest : public testing::Test {
protected:
    std::string path(const std::string& name) const {
        return dir_.path().toStdString() + "/" + name;
    }

    QTemporaryDir dir_;
    ScriptedSender sender_;
    DumpSettings settings_;
    bool groupA_ = false;
    EcrDump dump_{sender_, settings_, groupA_};
};

// The routine's own ACK is journalled right after the raw dump command, and both sit between =C2
// and the leave chain.
TEST_F(EcrDumpTest, DumpOnOtherModelsGoesThroughTheModeChains) {
    sender_.replies = {{1, kAck}, {1, Frame(kDumpPayload)}};
    const std::string file = path("dump.txt");
    EXPECT_TRUE(dump_.DumpDepartments(file, false));
    EXPECT_EQ(ReadFile(file), kHeader501 + kDepartmentRecord + "\r\n" + kNegativeRecord + "\r\n");
    EXPECT_EQ(sender_.journal, Concat({kEnterChain, {"=C2", "raw =C501", "ACK"}, kLeaveChain}));
    EXPECT_EQ(sender_.waits, (std::vector<std::int64_t>{20000, 1250}));
}

// Group A sends a single =K in place of the enter chain, and =K, =C1, =K in place of the leave
// chain.
TEST_F(EcrDumpTest, GroupAModelsSendNoModeChain) {
    groupA_ = true;
    sender_.replies = {{1, kAck}, {1, Frame(kDumpPayload)}};
    EXPECT_TRUE(dump_.DumpTotals(path("t.txt"), false));
    EXPECT_EQ(sender_.journal, (Journal{"=K", "=C2", "raw =C503", "ACK", "=K", "=C1", "=K"}));
}

// No replies are queued, so each file holds only its header. On group A the raw command is the
// third journal entry, after =K and =C2.
TEST_F(EcrDumpTest, EveryDumpHasItsCommandAndHeader) {
    groupA_ = true;
    struct Case {
        bool (EcrDump::*dump)(const std::string&, bool);
        const char* command;
        const char* header;
    };
    const Case cases[] = {
        {&EcrDump::DumpTotals, "=C503", "DataCode|DataDescription|RchCode|Qty|Value"},
        {&EcrDump::DumpDepartments, "=C501", "DataCode|DataDescription|Quantity|Value|Index"},
        {&EcrDump::DumpDepartments2, "=C506", "DataCode|DataDescription|Quantity|Value|Index"},
        {&EcrDump::DumpVatTotals, "=C508", "DataCode|DataDescription|Tax|Value|Index"},
        {&EcrDump::DumpOperators, "=C514", "DataCode|DataDescription|PaymentType|Qty|Value|Index"},
    };
    for (const Case& c : cases) {
        sender_.journal.clear();
        // Skipping the = names the file after the command, as in C503.txt.
        const std::string file = path(std::string(c.command + 1) + ".txt");
        (dump_.*c.dump)(file, false);
        EXPECT_EQ(ReadFile(file), std::string(c.header) + "\r\n") << c.command;
        EXPECT_EQ(sender_.journal.at(2), std::string("raw ") + c.command);
    }
}

// An ACK and the whole frame in one reply need a single wait.
TEST_F(EcrDumpTest, AckAndFrameInOnePiece) {
    sender_.replies = {{1, kAck + Frame(kDumpPayload)}};
    const std::string file = path("one.txt");
    dump_.DumpDepartments(file, false);
    EXPECT_EQ(ReadFile(file), kHeader501 + kDepartmentRecord + "\r\n" + kNegativeRecord + "\r\n");
    EXPECT_EQ(sender_.waits.size(), 1u);
}

// The first reply holds the ACK and the frame's first twenty characters, and the rest arrives in
// the second; the records come out the same.
TEST_F(EcrDumpTest, FrameStartingInTheFirstReply) {
    const std::string frame = Frame(kDumpPayload);
    sender_.replies = {{1, kAck + frame.substr(0, 20)}, {1, frame.substr(20)}};
    const std::string file = path("split.txt");
    dump_.DumpDepartments(file, false);
    EXPECT_EQ(ReadFile(file), kHeader501 + kDepartmentRecord + "\r\n" + kNegativeRecord + "\r\n");
}

struct HeaderOnlyCase {
    const char* name;
    std::deque<std::pair<int, std::string>> replies;
};

// Each case leaves only the header and still returns true after the full enter and leave chains,
// so a missing, lost, refused or unframed answer is not a failure of the routine. A payload whose
// only line has no CR LF after it gives no record, because that line is the last piece.
TEST_F(EcrDumpTest, WithoutDumpTextOnlyTheHeaderIsWritten) {
    const HeaderOnlyCase cases[] = {
        {"NoReply", {}},
        {"AckThenSilence", {{1, kAck}}},
        {"AckThenLinkLost", {{1, kAck}, {-20, ""}}},
        {"LinkLostAtOnce", {{-20, ""}}},
        {"NakInsteadOfAck", {{1, std::string(1, protocol::NAK)}}},
        {"PayloadWithoutLineEnd", {{1, kAck}, {1, Frame(kDepartmentLine + "K")}}},
        {"ReplyWithoutFrame", {{1, kAck}, {1, "garbage" + kAck}}},
    };
    for (const auto& c : cases) {
        sender_.journal.clear();
        sender_.replies = c.replies;
        const std::string file = path(std::string(c.name) + ".txt");
        EXPECT_TRUE(dump_.DumpDepartments(file, false)) << c.name;
        EXPECT_EQ(ReadFile(file), kHeader501) << c.name;
        EXPECT_EQ(sender_.journal, Concat({kEnterChain, {"=C2", "raw =C501", "ACK"}, kLeaveChain}))
            << c.name;
    }
}

TEST_F(EcrDumpTest, LastPieceIsNeverFormatted) {
    // The last line has no CR LF after it: it is the piece that holds the sequence letter.
    sender_.replies = {{1, kAck}, {1, Frame(kDepartmentLine + "\r\n" + kNegativeLine)}};
    const std::string file = path("last.txt");
    dump_.DumpDepartments(file, false);
    EXPECT_EQ(ReadFile(file), kHeader501 + kDepartmentRecord + "\r\n");
}

// A register may answer the dump with bare lines instead of a frame: after its ACK, the lines
// separated by CR LF and ended by an ETX, in one piece or several. They give the same records;
// a last line without CR LF before the ETX is a line too (there is no sequence letter).
TEST_F(EcrDumpTest, BareAnswers) {
    const std::string etx(1, protocol::ETX);
    const std::string lines =
        kDepartmentLine + "\r\n" + "0200XXXXXXXX010000000100000010000\r\n" + kNegativeLine + "\r\n";
    const std::string both = kHeader501 + kDepartmentRecord + "\r\n" + kNegativeRecord + "\r\n";
    struct Case {
        const char* name;
        std::deque<std::pair<int, std::string>> replies;
        std::string file;
    };
    // Lines count only once the ETX has come. A timeout (result 0) or a lost link (-20) before the
    // ETX leaves just the header, even when every line has already arrived.
    const Case cases[] = {
        {"AckAndLinesTogether", {{1, kAck + lines + etx}}, both},
        {"AckThenLines", {{1, kAck}, {1, lines + etx}}, both},
        {"AckWithTheFirstPiece",
         {{1, kAck + lines.substr(0, 10)}, {1, lines.substr(10) + etx}},
         both},
        {"LastLineWithoutLineEnd",
         {{1, kAck}, {1, kDepartmentLine + "\r\n" + kNegativeLine + etx}},
         both},
        {"NoLines", {{1, kAck}, {1, etx}}, kHeader501},
        {"EtxNeverCame", {{1, kAck}, {0, ""}}, kHeader501},
        {"LinkLostBeforeTheEtx", {{1, kAck + lines}, {-20, ""}}, kHeader501},
    };
    for (const Case& c : cases) {
        sender_.replies = c.replies;
        const std::string file = path(std::string(c.name) + ".txt");
        EXPECT_TRUE(dump_.DumpDepartments(file, false)) << c.name;
        EXPECT_EQ(ReadFile(file), c.file) << c.name;
    }
}

// An ACK at the head of the payload is not read as part of the first line, which still gives its
// record.
TEST_F(EcrDumpTest, LeadingAckOfTheDumpTextIsDropped) {
    sender_.replies = {{1, kAck}, {1, Frame(kAck + kDepartmentLine + "\r\nK")}};
    const std::string file = path("ack.txt");
    dump_.DumpDepartments(file, false);
    EXPECT_EQ(ReadFile(file), kHeader501 + kDepartmentRecord + "\r\n");
}

// After a refused step the routine sends =K and goes to the leave chain. Refusing =R1 still
// returns true, because the leave chain goes through. Refusing =S926 or =S makes the leave chain
// fail as well, so the result is false; with =S926 refused, the leave chain also stops there and
// sends =K, then =C1 and =K. A refused =C2 skips the dump command.
TEST_F(EcrDumpTest, RefusedStepsSkipToLeavingTheMode) {
    struct Case {
        const char* refused;
        Journal journal;
        bool result;  // true when the register went back to its normal mode
    };
    const Case cases[] = {
        {"=R1", Concat({{"=C6", "=S926", "=C120", "=R1", "=K"}, kLeaveChain}), true},
        {"=S926", {"=C6", "=S926", "=K", "=C6", "=S926", "=K", "=C1", "=K"}, false},
        {"=S", Concat({kEnterChain, kLeaveChain}), false},
        {"=C2", Concat({kEnterChain, {"=C2"}, kLeaveChain}), true},
    };
    for (const auto& c : cases) {
        sender_.journal.clear();
        sender_.results = {{c.refused, ecrlink::Reply::NoAnswer}};
        sender_.replies = {{1, kAck}, {1, Frame(kDumpPayload)}};
        const std::string file = path("refused.txt");
        EXPECT_EQ(dump_.DumpDepartments(file, false), c.result) << c.refused;
        // The file is created with its header even when the dump command is never sent.
        EXPECT_EQ(ReadFile(file), kHeader501) << c.refused;
        EXPECT_EQ(sender_.journal, c.journal) << c.refused;
    }
}

// The second call finds no replies left in the queue, so overwriting leaves just the header.
TEST_F(EcrDumpTest, AppendKeepsWhatIsThere) {
    const std::string file = path("append.txt");
    { std::ofstream(file, std::ios::binary) << "before\r\n"; }
    sender_.replies = {{1, kAck}, {1, Frame(kDumpPayload)}};
    dump_.DumpDepartments(file, true);
    EXPECT_EQ(ReadFile(file),
              "before\r\n" + kHeader501 + kDepartmentRecord + "\r\n" + kNegativeRecord + "\r\n");
    dump_.DumpDepartments(file, false);
    EXPECT_EQ(ReadFile(file), kHeader501);
}

// With a folder that does not exist, the enter chain and the dump command are never sent, yet the
// leave chain is, so the register ends in its normal mode.
TEST_F(EcrDumpTest, MissingFolderWritesNothingAndPutsTheRegisterBack) {
    const std::string file = path("no-such-folder/dump.txt");
    sender_.replies = {{1, kAck}, {1, Frame(kDumpPayload)}};
    dump_.DumpDepartments(file, false);
    EXPECT_FALSE(Exists(file));
    EXPECT_EQ(sender_.journal, kLeaveChain);
    // A folder given in place of a file, and no name at all.
    sender_.journal.clear();
    dump_.DumpDepartments(dir_.path().toStdString(), false);
    dump_.DumpDepartments("", false);
    EXPECT_EQ(sender_.journal, Concat({kLeaveChain, kLeaveChain}));
}

// Backslashes in the path are taken as folder separators, so the file lands in sub.
TEST_F(EcrDumpTest, BackslashesSeparateFolders) {
    QDir(dir_.path()).mkdir("sub");
    sender_.replies = {{1, kAck}, {1, Frame(kDumpPayload)}};
    dump_.DumpDepartments(dir_.path().toStdString() + "\\sub\\dump.001", false);
    EXPECT_EQ(ReadFile(path("sub/dump.001")),
              kHeader501 + kDepartmentRecord + "\r\n" + kNegativeRecord + "\r\n");
}

TEST_F(EcrDumpTest, CommaSeparatorFromTheSettings) {
    // The driver loads its settings after building the dump routines.
    settings_.decimalSeparator = ",";
    sender_.replies = {{1, kAck}, {1, Frame(kDumpPayload)}};
    const std::string file = path("it.txt");
    dump_.DumpDepartments(file, false);
    EXPECT_EQ(ReadFile(file), kHeader501 + "141|TOT. VEND. REPARTI|2,000|12,50|3\r\n" +
                                  "141|TOT. VEND. REPARTI|-1,000|-9,90|1\r\n");
}

// The reset is =C3 followed by the counter's command, then =K, =C1, =K. A refused =C3 skips the
// command, and a transport failure on the command itself also returns false; both still end with
// =K, =C1, =K.
TEST_F(EcrDumpTest, ZeroAfterDump) {
    EXPECT_TRUE(dump_.ZeroAfterDump("=C503"));
    EXPECT_EQ(sender_.journal, (Journal{"=C3", "=C503", "=K", "=C1", "=K"}));

    sender_.journal.clear();
    sender_.results = {{"=C3", ecrlink::Reply::NoAnswer}};
    EXPECT_FALSE(dump_.ZeroAfterDump("=C503"));
    EXPECT_EQ(sender_.journal, (Journal{"=C3", "=K", "=C1", "=K"}));

    sender_.journal.clear();
    sender_.results = {{"=C10", ecrlink::Reply::TransportFailure}};
    EXPECT_FALSE(dump_.ZeroAfterDump("=C10"));
    EXPECT_EQ(sender_.journal, (Journal{"=C3", "=C10", "=K", "=C1", "=K"}));
}

class TotalsTest : public EcrDumpTest {
protected:
    // Each payload has one character before the value and a sequence letter after it, and neither
    // is part of the value: 8+000001234567A reads as 12345.67, and the date payload splits at its
    // blank into date and time. The <</?1 payload starts with a character other than its query's
    // letter and has no sign, yet still reads as 12345.67.
    void SetUp() override {
        sender_.payloads = {
            {"<</?8", "8+000001234567A"},
            {"<</?k", "k+000000000250B"},
            {"<</?1", "x1234567C"},
            {"<</?7", "7+0000000012D"},
            {"<</?r", "r+000000001000E"},
            {"<</?5", "5+000000000001F"},
            {"<</?d", "d05/12/2026 11:46:20G"},
        };
    }
};

// Rows come out in query order. The <</?7 value prints as the whole number 12 while the other
// amounts take two decimals, and the date row has separate date and time fields.
const std::string kTotalsRecords =
    "DataCode|DataDescription|Value|Index\r\n"
    "2|GRAN TOTALE|12345.67\r\n"
    "12|TOT. ANN. SCONTR.|2.50\r\n"
    "1|TOT. FISCALE GIORN.|12345.67\r\n"
    "83|NUM. CHIUS. GIORN.|12\r\n"
    "11|TOT. RESI|10.00\r\n"
    "28|TOT. CREDITO|0.01\r\n"
    "99|DATA_ORA|05/12/2026|11:46:20\r\n";
const Journal kQueries{"<</?8", "<</?k", "<</?1", "<</?7", "<</?r", "<</?5", "<</?d"};

// When every query answers, no =K is sent.
TEST_F(TotalsTest, ShortForm) {
    const std::string file = path("short.txt");
    EXPECT_TRUE(dump_.ReadTotalsShort(file, false));
    EXPECT_EQ(ReadFile(file), kTotalsRecords);
    EXPECT_EQ(sender_.journal, kQueries);
}

// The long form adds a version line and one =K after the queries; a refused =K makes it return
// false.
TEST_F(TotalsTest, LongFormEndsWithTheVersion) {
    const std::string file = path("long.txt");
    EXPECT_TRUE(dump_.ReadTotalsLong(file, false));
    const std::string version = "Versione " + std::to_string(version::kMajor) + "." +
                                std::to_string(version::kMinor) + ".0." +
                                std::to_string(version::kRevision) + "\r\n";
    EXPECT_EQ(ReadFile(file), kTotalsRecords + version);
    EXPECT_EQ(sender_.journal, Concat({kQueries, {"=K"}}));

    sender_.results = {{"=K", ecrlink::Reply::NoAnswer}};
    EXPECT_FALSE(dump_.ReadTotalsLong(file, false));
}

// A refused or failed query is followed by =K, and its row is written as zero, except for <</?8
// and <</?d, whose rows are left out. Failed queries alone do not make the result false; a refused
// =K after the date query does.
TEST_F(TotalsTest, FailedQueries) {
    sender_.results = {{"<</?8", ecrlink::Reply::NoAnswer},
                       {"<</?7", ecrlink::Reply::TransportFailure},
                       {"<</?d", ecrlink::Reply::NoAnswer}};
    const std::string file = path("failed.txt");
    // The last exchange is the "=K" after the failed date query.
    EXPECT_TRUE(dump_.ReadTotalsShort(file, false));
    EXPECT_EQ(ReadFile(file),
              "DataCode|DataDescription|Value|Index\r\n"
              "12|TOT. ANN. SCONTR.|2.50\r\n"
              "1|TOT. FISCALE GIORN.|12345.67\r\n"
              "83|NUM. CHIUS. GIORN.|0\r\n"
              "11|TOT. RESI|10.00\r\n"
              "28|TOT. CREDITO|0.01\r\n");
    EXPECT_EQ(sender_.journal, (Journal{"<</?8", "=K", "<</?k", "<</?1", "<</?7", "=K", "<</?r",
                                        "<</?5", "<</?d", "=K"}));

    sender_.results = {{"<</?d", ecrlink::Reply::NoAnswer}, {"=K", ecrlink::Reply::NoAnswer}};
    EXPECT_FALSE(dump_.ReadTotalsShort(file, false));
}

// One separator per file: a failed query writes its zero with the file's separator.
TEST_F(TotalsTest, FailedQueriesWithACommaSeparator) {
    settings_.decimalSeparator = ",";
    sender_.results = {{"<</?k", ecrlink::Reply::NoAnswer}, {"<</?7", ecrlink::Reply::NoAnswer}};
    const std::string file = path("comma.txt");
    dump_.ReadTotalsShort(file, false);
    EXPECT_EQ(ReadFile(file),
              "DataCode|DataDescription|Value|Index\r\n"
              "2|GRAN TOTALE|12345,67\r\n"
              "12|TOT. ANN. SCONTR.|0,00\r\n"
              "1|TOT. FISCALE GIORN.|12345,67\r\n"
              "83|NUM. CHIUS. GIORN.|0\r\n"
              "11|TOT. RESI|10,00\r\n"
              "28|TOT. CREDITO|0,01\r\n"
              "99|DATA_ORA|05/12/2026|11:46:20\r\n");
}

// With every query refused, only the five zero rows remain.
TEST_F(TotalsTest, EveryQueryFailing) {
    for (const auto& q : kQueries) sender_.results[q] = ecrlink::Reply::NoAnswer;
    const std::string file = path("none.txt");
    dump_.ReadTotalsShort(file, false);
    EXPECT_EQ(ReadFile(file),
              "DataCode|DataDescription|Value|Index\r\n"
              "12|TOT. ANN. SCONTR.|0.00\r\n"
              "1|TOT. FISCALE GIORN.|0.00\r\n"
              "83|NUM. CHIUS. GIORN.|0\r\n"
              "11|TOT. RESI|0.00\r\n"
              "28|TOT. CREDITO|0.00\r\n");
}

// Unlike the dump routines, the totals routines send nothing at all when the folder is missing,
// and they return false.
TEST_F(TotalsTest, MissingFolderSendsNothing) {
    EXPECT_FALSE(dump_.ReadTotalsShort(path("missing/short.txt"), false));
    EXPECT_FALSE(dump_.ReadTotalsLong(path("missing/long.txt"), true));
    EXPECT_TRUE(sender_.journal.empty());
}

// What each READ kind asks of the register: the raw dump commands in order, and the resets.
struct ReadCase {
    const char* name;
    int kind;
    bool zero;
    Journal journal;
};

class ReadRunnerTest : public EcrDumpTest, public testing::WithParamInterface<ReadCase> {};

const Journal kDumpCycle501{"=K", "=C2", "raw =C501", "ACK", "=K", "=C1", "=K"};
const Journal kDumpCycle503{"=K", "=C2", "raw =C503", "ACK", "=K", "=C1", "=K"};
const Journal kDumpCycle506{"=K", "=C2", "raw =C506", "ACK", "=K", "=C1", "=K"};
const Journal kDumpCycle508{"=K", "=C2", "raw =C508", "ACK", "=K", "=C1", "=K"};
const Journal kDumpCycle514{"=K", "=C2", "raw =C514", "ACK", "=K", "=C1", "=K"};

// The reset that follows a saved reading, as ZeroAfterDump sends it.
Journal Zero(const std::string& command) {
    return {"=C3", command, "=K", "=C1", "=K"};
}

// runRead returns true, and the file exists, exactly when the kind sends something.
TEST_P(ReadRunnerTest, RunsTheKind) {
    const ReadCase& c = GetParam();
    groupA_ = true;
    ReadRunner runner(dump_);
    const std::string file = path("read.txt");
    EXPECT_EQ(runner.runRead(c.kind, c.zero, file), !c.journal.empty());
    EXPECT_EQ(sender_.journal, c.journal);
    EXPECT_EQ(Exists(file), !c.journal.empty());
}

// Kind 1 runs the long totals and then the =C508, =C503 and =C501 dumps, and resets nothing even
// with Z. Kind 2 is the short totals, reset with =C10. Kind 5 never resets, and kind 6 with Z
// resets =C503 before =C506. Kinds 0, 8, 9 and -1 send nothing.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ReadRunnerTest,
    testing::Values(
        ReadCase{"Kind1", 1, false,
                 Concat({kQueries, {"=K"}, kDumpCycle508, kDumpCycle503, kDumpCycle501})},
        ReadCase{"Kind1Z", 1, true,
                 Concat({kQueries, {"=K"}, kDumpCycle508, kDumpCycle503, kDumpCycle501})},
        ReadCase{"Kind2", 2, false, kQueries},
        ReadCase{"Kind2Z", 2, true, Concat({kQueries, Zero("=C10")})},
        ReadCase{"Kind3", 3, false, kDumpCycle503},
        ReadCase{"Kind3Z", 3, true, Concat({kDumpCycle503, Zero("=C503")})},
        ReadCase{"Kind4", 4, false, kDumpCycle501},
        ReadCase{"Kind4Z", 4, true, Concat({kDumpCycle501, Zero("=C501")})},
        ReadCase{"Kind5", 5, false, kDumpCycle508}, ReadCase{"Kind5Z", 5, true, kDumpCycle508},
        ReadCase{"Kind6", 6, false, kDumpCycle506},
        ReadCase{"Kind6Z", 6, true, Concat({kDumpCycle506, Zero("=C503"), Zero("=C506")})},
        ReadCase{"Kind7", 7, false, kDumpCycle514},
        ReadCase{"Kind7Z", 7, true, Concat({kDumpCycle514, Zero("=C514")})},
        ReadCase{"Kind0", 0, true, {}}, ReadCase{"Kind8", 8, false, {}},
        ReadCase{"Kind9", 9, true, {}}, ReadCase{"Negative", -1, false, {}}),
    [](const testing::TestParamInfo<ReadCase>& p) { return p.param.name; });

// Kind 1 writes one file: the long totals replace the old content, then each dump follows with its
// own header. The replies run out after the VAT dump, so the =C503 and =C501 sections are headers
// only; the VAT line gives rate 22.00 and amount 220.00.
TEST(ReadRunnerFile, KindOneAppendsTheDumpsToTheTotals) {
    QTemporaryDir dir;
    ScriptedSender sender;
    sender.payloads = {{"<</?8", "8+000000000100A"}};
    for (const char* q : {"<</?k", "<</?1", "<</?7", "<</?r", "<</?5", "<</?d"}) {
        sender.results[q] = ecrlink::Reply::NoAnswer;
    }
    // The VAT dump answers, the other two stay silent.
    sender.replies = {{1, kAck}, {1, Frame("0800XXXXXXXX010000022000000000220 \r\nK")}};
    const bool groupA = true;
    const DumpSettings settings;
    EcrDump dump(sender, settings, groupA);
    ReadRunner runner(dump);
    const std::string file = dir.path().toStdString() + "/DataReceived.txt";
    { std::ofstream(file, std::ios::binary) << "old content\r\n"; }
    runner.runRead(1, false, file);
    EXPECT_EQ(ReadFile(file),
              "DataCode|DataDescription|Value|Index\r\n"
              "2|GRAN TOTALE|1.00\r\n"
              "12|TOT. ANN. SCONTR.|0.00\r\n"
              "1|TOT. FISCALE GIORN.|0.00\r\n"
              "83|NUM. CHIUS. GIORN.|0\r\n"
              "11|TOT. RESI|0.00\r\n"
              "28|TOT. CREDITO|0.00\r\n"
              "Versione " +
                  std::to_string(version::kMajor) + "." + std::to_string(version::kMinor) + ".0." +
                  std::to_string(version::kRevision) +
                  "\r\n"
                  "DataCode|DataDescription|Tax|Value|Index\r\n"
                  "140|TOT. VEND. IVA|22.00|220.00|1\r\n"
                  "DataCode|DataDescription|RchCode|Qty|Value\r\n"
                  "DataCode|DataDescription|Quantity|Value|Index\r\n");
}

// A disk that fails while a dump or read-out file is written: at its first line, in the middle,
// at the flush, at the close. Each file is a failed dump: the routine says so, the log has
// the path and the cause, and no file is left under the name (not the old one, not a part of
// the new one), so that the host cannot take either for its answer.
struct DiskFault {
    // budget is how many bytes the disk takes before it reports itself full; step is the phase
    // named in the log line.
    const char* name;
    std::size_t budget;  // bytes the disk takes before it is full
    bool failSync;
    bool failClose;
    const char* step;
};

// A budget of 1 << 20 is more than any file here needs, so only the flush or the close fails; with
// 60 bytes, the disk runs out partway through the file.
const DiskFault kDiskFaults[] = {
    {"FullAtTheFirstLine", 0, false, false, "write failed"},
    {"FullMidFile", 60, false, false, "write failed"},
    {"FlushFails", 1 << 20, true, false, "flush failed"},
    {"CloseFails", 1 << 20, false, true, "close failed"},
};

// A dump routine, or a READ kind with Z when `routine` is null.
struct DumpWriter {
    // resets marks READ kinds whose Z would reset the register; these log a second event. last is
    // the final journal entry expected.
    const char* name;
    bool (EcrDump::*routine)(const std::string&, bool);
    int readKind;
    bool resets;       // the READ would reset the register after reading
    const char* last;  // the last command, as when the file is written
};

// The short totals, alone or as READ 2, end on the date query because every query answers, so no
// =K follows.
const DumpWriter kDumpWriters[] = {
    {"DumpTotals", &EcrDump::DumpTotals, 0, false, "=K"},
    {"DumpDepartments", &EcrDump::DumpDepartments, 0, false, "=K"},
    {"DumpDepartments2", &EcrDump::DumpDepartments2, 0, false, "=K"},
    {"DumpVatTotals", &EcrDump::DumpVatTotals, 0, false, "=K"},
    {"DumpOperators", &EcrDump::DumpOperators, 0, false, "=K"},
    {"ReadTotalsShort", &EcrDump::ReadTotalsShort, 0, false, "<</?d"},
    {"ReadTotalsLong", &EcrDump::ReadTotalsLong, 0, false, "=K"},
    {"Read1", nullptr, 1, false, "=K"},
    {"Read2Z", nullptr, 2, true, "<</?d"},
    {"Read3Z", nullptr, 3, true, "=K"},
    {"Read4Z", nullptr, 4, true, "=K"},
    {"Read5", nullptr, 5, false, "=K"},
    {"Read6Z", nullptr, 6, true, "=K"},
    {"Read7Z", nullptr, 7, true, "=K"},
};

class DumpDiskFaultTest : public testing::TestWithParam<std::tuple<DiskFault, DumpWriter>> {
protected:
    // Three ACK-and-frame pairs cover the three dumps of READ 1, and counters without a payload
    // answer the default O0000000A. The file layer is swapped for FullDiskIo before any routine
    // runs.
    void SetUp() override {
        // Every dump answers two records, every counter its value.
        for (int i = 0; i < 3; ++i) {
            sender_.replies.push_back({1, kAck});
            sender_.replies.push_back({1, Frame(kDumpPayload)});
        }
        sender_.payloads = {{"<</?8", "8+000001234567A"}, {"<</?d", "d05/12/2026 11:46:20G"}};
        dump_.setFileIo(&disk_);
    }

    QTemporaryDir dir_;
    ScriptedSender sender_;
    DumpSettings settings_;
    bool groupA_ = true;
    platform::RecordingMessageSink log_;
    // GetParam can be called in member initializers. fault_ is declared before disk_, which takes
    // its budget from it.
    const DiskFault& fault_ = std::get<0>(GetParam());
    const DumpWriter& writer_ = std::get<1>(GetParam());
    platform::FullDiskIo disk_{fault_.budget};
    EcrDump dump_{sender_, settings_, groupA_, &log_};
    ReadRunner runner_{dump_};
};

TEST_P(DumpDiskFaultTest, FailedFileIsAFailedDump) {
    disk_.failSync = fault_.failSync;
    disk_.failClose = fault_.failClose;
    const std::string file = dir_.path().toStdString() + "/DataReceived.txt";
    { std::ofstream(file, std::ios::binary) << "the answer to an earlier request\r\n"; }

    EXPECT_FALSE(writer_.routine != nullptr ? (dump_.*writer_.routine)(file, false)
                                            : runner_.runRead(writer_.readKind, true, file));

    EXPECT_FALSE(Exists(file));
    // No temporary file is left behind either.
    EXPECT_TRUE(QDir(dir_.path())
                    .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                    .isEmpty());
    ASSERT_FALSE(log_.events.empty());
    EXPECT_EQ(log_.events.front().level, platform::LogLevel::Error);
    EXPECT_EQ(log_.events.front().kind, "dump");
    EXPECT_EQ(log_.events.front().text,
              "dump file not written: " + file + ": " + fault_.step + ": No space left on device");
    // What was read and not saved stays on the register.
    for (const std::string& command : sender_.journal) EXPECT_NE(command, "=C3");
    // Kinds that would reset log a second event after the file error.
    EXPECT_EQ(log_.events.size(), writer_.resets ? 2u : 1u);
    // The register is left as after a reading that was saved.
    ASSERT_FALSE(sender_.journal.empty());
    // The exchange with the register still runs to its usual last command before the file failure
    // is reported.
    EXPECT_EQ(sender_.journal.back(), writer_.last);
}

// Every disk fault is paired with every writer, giving 4 by 14 cases, each named fault_writer.
INSTANTIATE_TEST_SUITE_P(EveryFile, DumpDiskFaultTest,
                         testing::Combine(testing::ValuesIn(kDiskFaults),
                                          testing::ValuesIn(kDumpWriters)),
                         [](const auto& p) {
                             return std::string(std::get<0>(p.param).name) + "_" +
                                    std::get<1>(p.param).name;
                         });

// A dump appended to a file keeps what the file held; only what it wrote before the disk
// filled up follows.
TEST_F(EcrDumpTest, AppendThatFailsKeepsWhatWasThere) {
    platform::RecordingMessageSink log;
    EcrDump dump(sender_, settings_, groupA_, &log);
    // A budget of exactly the header's size lets the header in and fails at the first record.
    platform::FullDiskIo disk(kHeader501.size());
    dump.setFileIo(&disk);
    const std::string file = path("append.txt");
    { std::ofstream(file, std::ios::binary) << "before\r\n"; }
    sender_.replies = {{1, kAck}, {1, Frame(kDumpPayload)}};
    EXPECT_FALSE(dump.DumpDepartments(file, true));
    // Unlike an overwrite, a failed append leaves the file in place, holding the old line and the
    // header.
    EXPECT_EQ(ReadFile(file), "before\r\n" + kHeader501);
    ASSERT_EQ(log.events.size(), 1u);
    EXPECT_EQ(log.events[0].text,
              "dump file not written: " + file + ": write failed: No space left on device");
}

// A file that cannot even be opened is a failed dump too, and a READ with Z resets nothing.
TEST_F(EcrDumpTest, FileThatCannotBeOpenedResetsNothing) {
    // groupA_ is false in this fixture, and the leave chain is the whole journal, so nothing is
    // sent before it and no =C3 follows.
    platform::RecordingMessageSink log;
    EcrDump dump(sender_, settings_, groupA_, &log);
    ReadRunner runner(dump);
    const std::string file = path("missing/dump.txt");
    EXPECT_FALSE(runner.runRead(4, true, file));
    EXPECT_EQ(sender_.journal, kLeaveChain);
    ASSERT_EQ(log.events.size(), 2u);
    // The log names the file first and then the folder that could not be opened.
    EXPECT_EQ(log.events[0].text, "dump file not written: " + file + ": " + path("missing") +
                                      ": open folder failed: No such file or directory");
    EXPECT_EQ(log.events[1].text,
              "READ,N4,Z: the register was not reset, what it holds was not saved");
}

// A true first argument gives a comma. Otherwise the second argument wins when it is a point or a
// comma, the third wins when the second does not, and the fallback is a point when the third is
// empty or two bytes long.
TEST(DecimalSeparator, StrongestChoiceWins) {
    EXPECT_EQ(ChooseDecimalSeparator(true, ".", "."), ",");
    EXPECT_EQ(ChooseDecimalSeparator(false, ",", "."), ",");
    EXPECT_EQ(ChooseDecimalSeparator(false, ".", ","), ".");
    EXPECT_EQ(ChooseDecimalSeparator(false, "", ","), ",");
    EXPECT_EQ(ChooseDecimalSeparator(false, "comma", ","), ",");  // unknown value: ignored
    EXPECT_EQ(ChooseDecimalSeparator(false, ";", "."), ".");
    EXPECT_EQ(ChooseDecimalSeparator(false, "", ""), ".");
    EXPECT_EQ(ChooseDecimalSeparator(false, "", "\xd9\xab"), ".");  // not one 8-bit character
}

// The variable decides the separator, and a true argument still gives a comma while the variable
// holds a point. The variable is unset at the end; a failed EXPECT does not stop the test before
// that.
TEST(DecimalSeparator, EnvironmentForcesTheSeparator) {
    qputenv(kDecimalSeparatorVariable, ",");
    EXPECT_EQ(LoadDumpSettings().decimalSeparator, ",");
    qputenv(kDecimalSeparatorVariable, ".");
    EXPECT_EQ(LoadDumpSettings().decimalSeparator, ".");
    EXPECT_EQ(LoadDumpSettings(true).decimalSeparator, ",");
    qunsetenv(kDecimalSeparatorVariable);
}

}  // namespace
}  // namespace kalmar1::dump
