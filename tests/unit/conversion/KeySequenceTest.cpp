/*
 * Checks key-sequence translation in two ways. A table of keystroke strings is run through
 * TranslateKeySequence, each compared with the keyword lines it must give. File tests drive
 * ConvertXonXoffFile through line joining, CR LF output and its three failure results. Each table
 * entry becomes one instance of the parameterised test, named by its name field.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>
#include <iterator>

#include "conversion/KeySequence.h"

namespace kalmar1::conversion {
namespace {

// The name becomes the gtest case name, so it must be unique and made only of letters, digits and
// underscores.
struct SequenceCase {
    const char* name;
    std::string stream;
    std::vector<std::string> lines;
};

class TranslateKeySequenceTest : public testing::TestWithParam<SequenceCase> {};

TEST_P(TranslateKeySequenceTest, WritesKeywordLines) {
    // The vector starts empty, so every line compared came from this one stream.
    std::vector<std::string> lines;
    TranslateKeySequence(GetParam().stream, lines);
    EXPECT_EQ(lines, GetParam().lines);
}

// As the cases show, digits before H give the price P, digits before * give the quantity Q, and
// digits before R give the number N. So "150H2*3R" gives SALE,N3,Q2,P150, while a quantity of 1 is
// left out, as in "1*150H3R". An unfinished sequence or unclosed quoted text gives no line at all.
INSTANTIATE_TEST_SUITE_P(
    Cases, TranslateKeySequenceTest,
    testing::Values(
        SequenceCase{"SaleWithQuantity", "150H2*3R", {"SALE,N3,Q2,P150;"}},
        SequenceCase{"QuantityOneLeftOut", "1*150H3R", {"SALE,N3,P150;"}},
        SequenceCase{"SaleWithText", "\"Caffe\"120H1R", {"PLUD,C[1],N1,:Caffe,P120;"}},
        SequenceCase{"CommaInTextBecomesPoint", "\"a,b\"@", {"PRNT,:a.b;"}},
        SequenceCase{"ReturnMark", "9M150H1R", {"SALE,N1,P150,R;"}},
        SequenceCase{"SMark", "0M1R", {"SALE,N1,S;"}},
        SequenceCase{"PercentDiscount", "10*1M", {"DISC,%10;"}},
        SequenceCase{"SubtotalPercentDiscount", "10*2M", {"SUBT;", "DOST,%10;"}},
        SequenceCase{"Coupon", "100H3M", {"COUP,V100;"}},
        SequenceCase{"SubtotalDiscount", "100H4M", {"SUBT;", "COST,V100;"}},
        SequenceCase{"Surcharges",
                     "5*5M5*6M1H7M1H8M",
                     {"MAGG,%5;", "SUBT;", "MOST,%5;", "ADDI,V1;", "SUBT;", "ADDS,V1;"}},
        // Credit and euro recovery read their amount from V.
        SequenceCase{"Credit", "200H12M", {"CRED,V200;"}},
        SequenceCase{"CreditWithTender", "1000H12M", {"CRED,V1000;"}},
        SequenceCase{"EuroRecovery", "13M", {"RECO;"}},
        SequenceCase{"EuroRecoveryWithAmount", "500H13M", {"RECO,V500;"}},
        SequenceCase{"Cash", "500H1T", {"CASH,V500;"}},
        SequenceCase{"ChequeAndCard", "2T3T", {"CHEQ;", "CARD;"}},
        SequenceCase{"OtherTender", "500H5T", {"TEND,N5,V500;"}},
        SequenceCase{"Operator", "3O", {"OPER,C3;"}},
        SequenceCase{"OperatorWithoutNumber", "O", {}}, SequenceCase{"Cashier", "5#", {"CLER,C5;"}},
        SequenceCase{"Function", "1F", {"FUNC,N1;"}},
        SequenceCase{"Display", "\"Ciao\">", {"DISP,N1,C2,:Ciao;"}},
        SequenceCase{"Plu", "5P", {"PLUI,N5;"}},
        SequenceCase{
            "KeyLetters",
            "aKjJ=czyx",
            {"OPEN,;", "CLEA,;", "OPNF;", "CLNF;", "SUBT;", "REGK;", "ZKEY;", "MGRK;", "XKEY;"}},
        SequenceCase{"KeyLetterKeepsState", "15a0H1R", {"OPEN,;", "SALE,N1,P150;"}},
        SequenceCase{"BlanksIgnored", "1 5 0 H 1 R", {"SALE,N1,P150;"}},
        SequenceCase{"Barcodes",
                     "1Z2Z3Z4Z",
                     {"BARC,T1,H0,1234567890123;", "BARC,T2,H0,1234567890123;",
                      "BARC,T4,H0,1234567890123;", "BARC,T4,H0,1234567890123;"}},
        SequenceCase{"BarcodeKeyWithoutNumberIsTyped", "Z1R", {"SALE,NZ1;"}},
        SequenceCase{"UnfinishedSequence", "150H2*", {}},
        SequenceCase{"UnclosedText", "\"abc1R", {}}),
    [](const auto& p) { return std::string(p.param.name); });

// Binary mode keeps the CR LF pairs that the output is checked for.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(ConvertXonXoffFile, JoinsLinesAndWritesCrLf) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string in = dir.path().toStdString() + "/SR_DATI.001";
    const std::string out = dir.path().toStdString() + "/tempSL.txt";
    // The input mixes CR LF, a bare LF and a lone trailing CR. "15" and "0H1R" join into "150H1R",
    // showing that a line end does not split a sequence.
    std::ofstream(in, std::ios::binary) << "15\r\n0H1R\n2T\r";
    // Pre-filled so the check proves the output is replaced rather than appended to.
    std::ofstream(out, std::ios::binary) << "old content";
    ASSERT_EQ(ConvertXonXoffFile(in, out), ConversionResult::Done);
    EXPECT_EQ(ReadFile(out), "SALE,N1,P150;\r\nCHEQ;\r\n");
}

TEST(ConvertXonXoffFile, FailsOnMissingOrEmptyInput) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string in = dir.path().toStdString() + "/SR_DATI.001";
    const std::string out = dir.path().toStdString() + "/tempSL.txt";
    // A stale output from an earlier run must be gone after a failed read.
    std::ofstream(out, std::ios::binary) << "stale";
    EXPECT_EQ(ConvertXonXoffFile(in, out), ConversionResult::KeySequenceUnreadable);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(out)));  // never left behind stale
    // Creates the input with nothing in it, showing that an empty file fails the same way as a
    // missing one.
    std::ofstream(in, std::ios::binary).flush();
    EXPECT_EQ(ConvertXonXoffFile(in, out), ConversionResult::KeySequenceUnreadable);
}

TEST(ConvertXonXoffFile, UnwritableTranslationIsToldApart) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string in = dir.path().toStdString() + "/SR_DATI.001";
    std::ofstream(in, std::ios::binary) << "150H1R";
    // The output folder does not exist, so the translation cannot be written even though the input
    // reads fine, and a separate result is returned.
    EXPECT_EQ(ConvertXonXoffFile(in, dir.path().toStdString() + "/missing/tempSL.txt"),
              ConversionResult::KeySequenceNotWritten);
}

TEST(ConvertXonXoffFile, NothingTranslatedStillWritesTheFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string in = dir.path().toStdString() + "/SR_DATI.001";
    const std::string out = dir.path().toStdString() + "/tempSL.txt";
    // Unlike the empty file above, an input holding only a line end reads successfully and gives a
    // written but empty output.
    std::ofstream(in, std::ios::binary) << "\r\n";
    EXPECT_EQ(ConvertXonXoffFile(in, out), ConversionResult::Done);
    EXPECT_EQ(ReadFile(out), "");
}

}  // namespace
}  // namespace kalmar1::conversion
