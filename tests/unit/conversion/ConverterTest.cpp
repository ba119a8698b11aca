/*
 * Runs ConvertCommandFile on command files written into a temporary folder and checks three
 * things: the command list, the copy file written to the data folder and the result it returns.
 * ConverterTest gives each test a fresh folder, setup, state and FakeServices. FakeServices
 * records trace, message and warning text and answers the invoice and reading calls with preset
 * values. state is shared by every Convert call within one test, which lets some tests check what
 * a conversion leaves behind. Dump file names are checked on their own through GetDumpFileName.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>
#include <iterator>

#include "conversion/CommandConverter.h"
#include "conversion/ServiceLines.h"

namespace kalmar1::conversion {
namespace {

// Reads the whole file as raw bytes. A file that cannot be opened gives an empty string.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// invoiceTotal always answers 4321, which shows up as $4321 in the invoice command that tests
// expect.
class FakeServices : public ConversionServices {
public:
    void trace(const std::string& line) override { traces.push_back(line); }
    void message(const std::string& text) override { messages.push_back(text); }
    void warning(const std::string& text) override { warnings.push_back(text); }
    bool convertInvoice(const std::vector<std::string>& in,
                        std::vector<std::string>& out) override {
        // Keeps the lines handed over, so a test can see whether and what the converter passed on,
        // and returns invoiceOutput as the converted invoice.
        invoiceInput = in;
        out = invoiceOutput;
        return invoiceResult;
    }
    std::int32_t invoiceTotal() const override { return 4321; }
    // The arguments are ignored; setting readSaved to false makes every reading look unsaved.
    bool runRead(int, bool, const std::string&) override { return readSaved; }
    std::vector<std::string> traces, messages, warnings, invoiceInput, invoiceOutput;
    bool invoiceResult = true;
    bool readSaved = true;
};

class ConverterTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        // The temporary folder serves as both data folder and program folder, so the copy file and
        // any translated key-sequence file land beside the input.
        setup.dataFolder = dir_.path().toStdString();
        setup.programFolder = setup.dataFolder;
        input = setup.dataFolder + "/SR_DATI.001";
    }
    void Write(const std::string& bytes) { std::ofstream(input, std::ios::binary) << bytes; }
    ConversionResult Convert(ConversionServices& with) {
        // Clearing commands keeps each call's list to that conversion alone. state is not cleared,
        // so it carries over from one Convert call to the next within a test.
        commands.clear();
        return ConvertCommandFile(input, commands, setup, state, with);
    }
    std::string CopyFile() const { return ReadFile(setup.dataFolder + "/RCH.txt"); }

    QTemporaryDir dir_;
    ConversionSetup setup;
    ConversionState state;
    FakeServices services;
    std::string input;
    std::vector<std::string> commands;
};

using Commands = std::vector<std::string>;

TEST_F(ConverterTest, ReadsEveryLineEndAndSkipsEmptyLines) {
    Write("SALE,N1;\r\n\r\nSALE,N2;\nSALE,N3;\rSALE,N4;\n\n\r\r\nSALE,N5;");
    EXPECT_EQ(Convert(services), ConversionResult::Done);
    // Every list starts with =K, and each of the three line endings separates commands. The empty
    // lines in between give no command.
    EXPECT_EQ(commands, (Commands{"=K", "=R1", "=R2", "=R3", "=R4", "=R5"}));
    // The copy file holds the same commands, each ended with CRLF, and state records the copy
    // file's path.
    EXPECT_EQ(CopyFile(), "=K\r\n=R1\r\n=R2\r\n=R3\r\n=R4\r\n=R5\r\n");
    EXPECT_EQ(state.lastCommandCopyFile, setup.dataFolder + "/RCH.txt");
}

TEST_F(ConverterTest, MissingFileIsReportedAndGivesNoCommands) {
    // A missing input is not a failure: the result is Done, one message names the file and no copy
    // file is created.
    EXPECT_EQ(Convert(services), ConversionResult::Done);
    EXPECT_TRUE(commands.empty());
    EXPECT_EQ(services.messages, (Commands{"Il file " + input + " non esiste"}));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(setup.dataFolder + "/RCH.txt")));
}

TEST_F(ConverterTest, CopyFileIsRewritten) {
    std::ofstream(setup.dataFolder + "/RCH.txt", std::ios::binary) << "=OLD\r\n=OLD\r\n=OLD\r\n";
    Write("SUBT;");
    EXPECT_EQ(Convert(services), ConversionResult::Done);
    // The old three-line content is replaced, not kept or appended to.
    EXPECT_EQ(CopyFile(), "=K\r\n=S\r\n");
}

TEST_F(ConverterTest, UnwritableCopyFileFailsTheConversion) {
    setup.dataFolder += "/missing";
    Write("SUBT;");
    // The data folder points to a folder that does not exist, so the copy file cannot be written.
    // The commands are still produced, but the result is CopyNotWritten.
    EXPECT_EQ(Convert(services), ConversionResult::CopyNotWritten);
    EXPECT_EQ(commands, (Commands{"=K", "=S"}));
}

TEST_F(ConverterTest, FailedReturnDocumentClosesTheCopyWithWhatWasSent) {
    setup.ecr.returnsEnabled = true;
    Write("SALE,N1,P1;\r\nNDCR,N01230045;\r\nCASH;\r\n");
    // With returns enabled, the NDCR line is judged invalid. Conversion stops there, and both the
    // list and the copy file hold only what came before it, so CASH is never converted.
    EXPECT_EQ(Convert(services), ConversionResult::ReturnDocumentInvalid);
    EXPECT_EQ(commands, (Commands{"=K", "=R1/$1"}));
    EXPECT_EQ(CopyFile(), "=K\r\n=R1/$1\r\n");
    EXPECT_EQ(state.lastCommandCopyFile, setup.dataFolder + "/RCH.txt");
}

// Each way a conversion fails has its own reason, so that a full disk never reaches the host
// as a wrong command.
TEST_F(ConverterTest, EachFailureNamesItsReason) {
    const struct Case {
        const char* name;
        std::string file;
        bool keySequence;
        const char* programFolder;  // below the temporary folder
        const char* dataFolder;
        bool readSaved;
        ConversionResult result;
    } cases[] = {
        {"key sequence empty", "", true, "", "", true, ConversionResult::KeySequenceUnreadable},
        {"key sequence not written", "150H1R", true, "/missing", "", true,
         ConversionResult::KeySequenceNotWritten},
        {"return document", "NDCR,N01230045;", false, "", "", true,
         ConversionResult::ReturnDocumentInvalid},
        {"void document", "DELD,D1,N0123;", false, "", "", true,
         ConversionResult::VoidDocumentInvalid},
        {"reading not saved", "READ,N3;", false, "", "", false, ConversionResult::ReadingNotSaved},
        {"copy not written", "SUBT;", false, "", "/missing", true,
         ConversionResult::CopyNotWritten},
        {"reading and copy lost", "READ,N3;", false, "", "/missing", false,
         ConversionResult::ReadingNotSaved},
    };
    const std::string folder = dir_.path().toStdString();
    // In the last row both the reading and the copy file fail, and the reading's reason is the one
    // reported.
    for (const Case& c : cases) {
        FakeServices with;
        with.readSaved = c.readSaved;
        setup.ecr.returnsEnabled = true;
        // The key-sequence rows turn on xonXoff, which makes the input be translated first. An
        // empty input cannot be read, and a missing program folder means the translated file
        // cannot be written.
        setup.options.xonXoff = c.keySequence;
        setup.programFolder = folder + c.programFolder;
        setup.dataFolder = folder + c.dataFolder;
        // input is reset for each case because key-sequence translation changes it to the
        // translated file's path, as KeySequenceFileIsTranslatedFirst shows.
        input = folder + "/SR_DATI.001";
        Write(c.file);
        EXPECT_EQ(Convert(with), c.result) << c.name;
    }
}

TEST_F(ConverterTest, TraceNeedsTheOptionAndAnOpenTraceFile) {
    Write("SUBT;");
    setup.options.trace = true;
    Convert(services);
    EXPECT_TRUE(services.traces.empty());
    // The trace option alone records nothing. Only once traceFileOpen is also set do the header,
    // each input line after " - " and the footer reach trace.
    setup.options.traceFileOpen = true;
    Convert(services);
    EXPECT_EQ(services.traces, (Commands{" ------------ File SR_Dati ------------ ", " - SUBT;",
                                         " -------------------------------------- "}));
}

// One hand-off case: the fiscal input option, the two model-group flags, the file's first line,
// and whether the invoice converter should receive the file.
struct HandOffCase {
    const char* name;
    bool fiscal, groupA, groupB;
    std::string firstLine;
    bool handedOff;
};

class InvoiceHandOffTest : public ConverterTest, public testing::WithParamInterface<HandOffCase> {};

TEST_P(InvoiceHandOffTest, OnlyFiscalInvoicesOnTheRightRegisters) {
    const HandOffCase& c = GetParam();
    setup.options.inputFiscal = c.fiscal;
    setup.ecr.modelGroupA = c.groupA;
    setup.ecr.modelGroupB = c.groupB;
    services.invoiceOutput = {"OPFS,V0;", "PRNT,:Fattura;", "CLFS;"};
    Write(c.firstLine + "\r\nSALE,N1,P610,I22;\r\n");
    EXPECT_EQ(Convert(services), ConversionResult::Done);
    // In these cases, hand-off needs fiscal input and a first line starting with OPFS; the
    // lowercase opfs row is handed off too. Group A alone blocks it, while group A with group B,
    // or neither group, allows it.
    EXPECT_EQ(!services.invoiceInput.empty(), c.handedOff);
    if (c.handedOff) {
        EXPECT_EQ(services.invoiceInput, (Commands{c.firstLine, "SALE,N1,P610,I22;"}));
        // The invoice's lines are converted instead of the file's.
        EXPECT_EQ(commands[commands.size() - 3], "=F/*5/$4321/&0/]1");
        EXPECT_EQ(commands.back(), "=c");
        EXPECT_FALSE(state.InInvoiceBlock);
    }
}

// Each case's name becomes its test name, so the names must be unique and made only of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, InvoiceHandOffTest,
    testing::Values(HandOffCase{"PlainRegister", true, false, false, "OPFS,V0;", true},
                    HandOffCase{"GroupB", true, true, true, "opfs,V0;", true},
                    HandOffCase{"GroupAOnly", true, true, false, "OPFS,V0;", false},
                    HandOffCase{"NotFiscalMode", false, false, false, "OPFS,V0;", false},
                    HandOffCase{"FirstLineNotOpfs", true, false, false, "PRNT,:x;", false}),
    [](const auto& p) { return std::string(p.param.name); });

// The payment line is the payment step's: it gives no command and is not reported as a line
// without a keyword. Only the first line is that step's; the same text further down is not.
TEST_F(ConverterTest, PaymentLineTakenByThePaymentStepIsNotReportedAsIgnored) {
    const std::string paga = "PAGA,:3,V1250,P2;";
    const struct Case {
        const char* name;
        std::string file;
        bool firstLineIsPayment;
        Commands warnings;
    } cases[] = {
        {"taken by the payment step", paga + "\r\nSALE,N1,P1250;\r\nCASH;\r\n", true, {}},
        {"after an empty line", "\r\n" + paga + "\r\nSALE,N1,P1250;\r\nCASH;\r\n", true, {}},
        {"no payment step",
         paga + "\r\nSALE,N1,P1250;\r\nCASH;\r\n",
         false,
         {"Riga ignorata, nessuna parola chiave: " + paga}},
        {"again on a later line",
         paga + "\r\nSALE,N1,P1250;\r\n" + paga + "\r\nCASH;\r\n",
         true,
         {"Riga ignorata, nessuna parola chiave: " + paga}},
        {"a misspelt line after it",
         paga + "\r\nSALX,N1,P1250;\r\nCASH;\r\n",
         true,
         {"Riga ignorata, nessuna parola chiave: SALX,N1,P1250;"}},
    };
    for (const Case& c : cases) {
        FakeServices with;
        // The fixture's setup is reused across cases, but each case gets its own FakeServices so
        // that warnings from different cases never mix.
        setup.firstLineIsPayment = c.firstLineIsPayment;
        Write(c.file);
        EXPECT_EQ(Convert(with), ConversionResult::Done) << c.name;
        // The PAGA line never yields a command. Only the misspelt row lacks SALE, so it ends with
        // just =K and =T1. The row with an empty line first shows that empty lines are skipped
        // before the first line is taken for the payment step.
        const Commands expected = c.file.find("SALE") != std::string::npos
                                      ? Commands{"=K", "=R1/$1250", "=T1"}
                                      : Commands{"=K", "=T1"};
        EXPECT_EQ(commands, expected) << c.name;
        EXPECT_EQ(with.warnings, c.warnings) << c.name;
    }
}

TEST_F(ConverterTest, FailedInvoiceFailsWithNoCommands) {
    setup.options.inputFiscal = true;
    services.invoiceResult = false;
    Write("OPFS,V0;\r\nSALE,N1,P1;\r\n");
    // A failed invoice gives no commands and no copy file, unlike CopyNotWritten, which still
    // returns its commands.
    EXPECT_EQ(Convert(services), ConversionResult::InvoiceNotBuilt);
    EXPECT_TRUE(commands.empty());
    EXPECT_FALSE(QFile::exists(QString::fromStdString(setup.dataFolder + "/RCH.txt")));
}

// Without an invoice converter plugged in, a fiscal invoice ends like a failed one.
TEST_F(ConverterTest, BareServicesWork) {
    ConversionServices bare;
    setup.options.inputFiscal = true;
    Write("OPFS,V0;\r\nSALE,N1,P1;\r\n");
    EXPECT_EQ(Convert(bare), ConversionResult::InvoiceNotBuilt);
    EXPECT_TRUE(commands.empty());
    // Here the first line is READ, so no hand-off happens and OPFS and CLFS convert as plain
    // lines. The Done result shows that the bare reading call counts as saved.
    Write("READ,N4;\r\nOPFS,V0;\r\nCLFS;\r\nSEDT,D010101,T0000;\r\n");
    EXPECT_EQ(Convert(bare), ConversionResult::Done);
    EXPECT_EQ(commands, (Commands{"=K", "=F/*5/$0/&0/]1", "=c", "=C4", ">>/?d/$010101/*000000",
                                  "=K", "=C1"}));
}

TEST_F(ConverterTest, InvoiceBlockOutlivesTheConversion) {
    Write("OPFS,V10;\r\nEXTL,:Ciao;\r\n");
    Convert(services);
    // OPFS with no CLFS leaves the invoice block flag set in state after Convert returns.
    EXPECT_TRUE(state.InInvoiceBlock);
    // The caller clears the flag before the next conversion; until then PRNT texts run to ",H".
    Write("PRNT,:a,b;\r\n");
    Convert(services);
    EXPECT_EQ(commands, (Commands{"=K", "=\"/(a,b)/&1"}));
}

TEST_F(ConverterTest, HeldReturnItemNeverCrossesConversions) {
    setup.options.invertDiscountsOnReturn = true;
    Write("SALE,N1,P4,R;\r\n");
    Convert(services);
    // Nothing is held in state afterwards, so a return item cannot carry over into the next file.
    EXPECT_EQ(commands, (Commands{"=K", "=r", "=R1/$4"}));
    EXPECT_FALSE(state.pendingReturnItem.held);
}

TEST_F(ConverterTest, KeySequenceFileIsTranslatedFirst) {
    setup.options.xonXoff = true;
    Write("150H2*3R\r\n");
    EXPECT_EQ(Convert(services), ConversionResult::Done);
    // With xonXoff on, the key sequence is first written as a command file in the program folder,
    // and input is redirected to that file before conversion.
    EXPECT_EQ(input, setup.programFolder + "/tempSL.txt");
    EXPECT_EQ(ReadFile(input), "SALE,N3,Q2,P150;\r\n");
    EXPECT_EQ(commands, (Commands{"=K", "=R3/$150/*2"}));
}

TEST_F(ConverterTest, KeySequenceTranslationFailureFails) {
    setup.options.xonXoff = true;
    // Both a missing file and an empty one are unreadable as key sequences. On the plain path, a
    // missing file still gives Done.
    EXPECT_EQ(Convert(services), ConversionResult::KeySequenceUnreadable);
    EXPECT_TRUE(commands.empty());
    Write("");
    EXPECT_EQ(Convert(services), ConversionResult::KeySequenceUnreadable);
}

TEST_F(ConverterTest, ArbitraryBytesDoNotUpsetTheConverter) {
    std::string bytes;
    for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
    Write(bytes + "\r\nSALE," + bytes + "\r\nPRNT,:" + bytes + "\r\nDELD,D" + bytes);
    Convert(services);
    // All 256 byte values, placed inside several keywords, must pass without a crash. Only the
    // leading =K is checked.
    EXPECT_EQ(commands.front(), "=K");
}

struct DumpNameCase {
    const char* name;
    std::string line;
    std::string path;
};

class DumpFileNameTest : public testing::TestWithParam<DumpNameCase> {};

TEST_P(DumpFileNameTest, BuildsThePath) {
    // The number 3 becomes the .003 extension when the name has none. No name, or a blank one,
    // gives DataReceived.txt in the data folder. Backslashes become slashes, quotes and a trailing
    // semicolon are dropped, and bare names go under /data.
    EXPECT_EQ(GetDumpFileName(GetParam().line, "/data", 3), GetParam().path);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DumpFileNameTest,
    testing::Values(DumpNameCase{"NoName", "READ,N4;", "/data/DataReceived.txt"},
                    DumpNameCase{"BlankName", "READ,N4,:  ;", "/data/DataReceived.txt"},
                    DumpNameCase{"WindowsPath", "READ,N3,:C:\\dati\\dump", "C:/dati/dump.003"},
                    DumpNameCase{"WindowsPathWithExtension", "READ,N3,:C:\\d\\x.txt;",
                                 "C:/d/x.txt"},
                    DumpNameCase{"LinuxPath", "READ,N3,:/var/d/x", "/var/d/x.003"},
                    DumpNameCase{"NameWithExtension", "READ,N3,:x.txt", "/data/x.txt"},
                    DumpNameCase{"BareName", "READ,N3,:x", "/data/x.003"},
                    DumpNameCase{"QuotedPath", "READ,N3,:\"C:\\d\\x.txt\"", "C:/d/x.txt"},
                    DumpNameCase{"QuotedBareName", "READ,N3,:\"x\"", "/data/x.003"}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace kalmar1::conversion
