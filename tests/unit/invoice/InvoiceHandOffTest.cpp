#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "conversion/CommandConverter.h"
#include "invoice/InvoiceServices.h"

// The invoice handed over by the command conversion: the conversion passes the file's lines to
// the invoice converter and opens the register's invoice with the total it leaves.
namespace kalmar1::invoice {
namespace {

using Commands = std::vector<std::string>;

class HandOff : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        setup_.dataFolder = dir_.path().toStdString();
        setup_.programFolder = setup_.dataFolder;
        setup_.options.inputFiscal = true;
        input_ = setup_.dataFolder + "/SR_DATI.001";
    }
    Commands Convert(const std::string& file,
                     conversion::ConversionResult expected = conversion::ConversionResult::Done) {
        std::ofstream(input_, std::ios::binary) << file;
        Commands commands;
        EXPECT_EQ(conversion::ConvertCommandFile(input_, commands, setup_, state_, services_),
                  expected);
        return commands;
    }
    static bool Has(const Commands& commands, const std::string& command) {
        return std::find(commands.begin(), commands.end(), command) != commands.end();
    }

    QTemporaryDir dir_;
    conversion::ConversionSetup setup_;
    conversion::ConversionState state_;
    InvoiceState invoice_;
    InvoiceConversionServices services_{kDefaultVatTable, invoice_};
    std::string input_;
};

TEST_F(HandOff, InvoiceOpensWithTheComputedTotalAndPrintsItsLines) {
    const Commands commands =
        Convert("OPFS,:ROSSI MARIO;\r\nPLUD,N1,P610,Q2,I22,:Caffe;\r\nCASH;\r\nCLFS;\r\n");
    ASSERT_GE(commands.size(), 3u);
    EXPECT_EQ(commands[0], "=K");
    EXPECT_EQ(commands[1], "=F/*5/$1220/&0/]1");
    EXPECT_EQ(commands.back(), "=c");
    EXPECT_TRUE(Has(commands, "=\"/(CAFFE                    12,20 C)/&1"));
    EXPECT_TRUE(Has(commands, "=\"/(IMPONIBILE C=22,00%      10,00 )/&1"));
    EXPECT_TRUE(Has(commands, "=\"/(ROSSI MARIO )/&1"));
    // The sale and the payment are printed only: the register books the invoice total.
    for (const auto& c : commands) {
        EXPECT_NE(c.rfind("=R", 0), 0u) << c;
        EXPECT_NE(c.rfind("=T", 0), 0u) << c;
    }
    EXPECT_EQ(services_.invoiceTotal(), 1220);
}

TEST_F(HandOff, PrintedPaymentLabelsStayText) {
    // "BANCOMAT" and "CARTA CRED." hold payment keywords; printed, they are only text.
    const Commands commands =
        Convert("OPFS;\r\nPLUD,N1,P610,Q2,I22,:Caffe;\r\nTEND,N4,V200;\r\nCARD;\r\nCRED;\r\n");
    EXPECT_TRUE(Has(commands, "=\"/(BANCOMAT                  2,00 )/&1"));
    EXPECT_TRUE(Has(commands, "=\"/(CARTA CRED.              10,20 )/&1"));
    EXPECT_TRUE(Has(commands, "=\"/(CREDITO                   0,00 )/&1"));
    for (const auto& c : commands) EXPECT_NE(c.rfind("=T", 0), 0u) << c;
}

TEST_F(HandOff, DeclaredTotalOpensTheInvoice) {
    const Commands commands = Convert("OPFS,V1500;\r\nPLUD,N1,P610,Q2,I22;\r\n");
    ASSERT_GE(commands.size(), 2u);
    EXPECT_EQ(commands[1], "=F/*5/$1500/&0/]1");
}

// An invoice that cannot be built is a failure, never a request done with nothing printed.
TEST_F(HandOff, NoRateFoundFailsWithNoCommands) {
    EXPECT_TRUE(
        Convert("OPFS;\r\nPLUD,N1,P610,I5;\r\n", conversion::ConversionResult::InvoiceNotBuilt)
            .empty());
    EXPECT_EQ(services_.invoiceTotal(), 0);
}

// The golden suite of the hand-off: every tests/data/invoice/<case>.in (a few "# " lines
// saying what it covers, then the command file) is converted with "Input Fiscale" and the
// default VAT table, and the register commands, preceded by "# warning: " lines for the
// warnings, are compared with <case>.out.
// KALMAR1_REGENERATE_GOLDENS=1 rewrites the expected files instead of comparing.
class RecordingInvoiceServices : public InvoiceConversionServices {
public:
    using InvoiceConversionServices::InvoiceConversionServices;
    void warning(const std::string& text) override { warnings.push_back(text); }
    std::vector<std::string> warnings;
};

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string ConvertGoldenCase(const std::string& text) {
    QTemporaryDir dir;
    EXPECT_TRUE(dir.isValid());
    conversion::ConversionSetup setup;
    setup.dataFolder = dir.path().toStdString();
    setup.programFolder = setup.dataFolder;
    setup.options.inputFiscal = true;
    std::string input = setup.dataFolder + "/SR_DATI.001";
    {
        std::ofstream out(input, std::ios::binary);
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("# ", 0) == 0 || line == "#") continue;
            out << line << "\r\n";
        }
    }
    InvoiceState invoice;
    RecordingInvoiceServices services(kDefaultVatTable, invoice);
    conversion::ConversionState state;
    Commands commands;
    const conversion::ConversionResult result =
        conversion::ConvertCommandFile(input, commands, setup, state, services);
    std::string out;
    if (result != conversion::ConversionResult::Done) out += "# result: failed\n";
    for (const std::string& w : services.warnings) out += "# warning: " + w + "\n";
    for (const std::string& c : commands) out += c + "\n";
    return out;
}

TEST(HandOffGolden, EveryCase) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(KALMAR1_SOURCE_DIR) / "tests/data/invoice";
    const char* regenerate = std::getenv("KALMAR1_REGENERATE_GOLDENS");
    std::vector<fs::path> inputs;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() == ".in") inputs.push_back(entry.path());
    }
    std::sort(inputs.begin(), inputs.end());
    ASSERT_FALSE(inputs.empty());
    for (const fs::path& in : inputs) {
        SCOPED_TRACE(in.filename().string());
        const std::string actual = ConvertGoldenCase(ReadFile(in));
        fs::path expected = in;
        expected.replace_extension(".out");
        if (regenerate != nullptr && std::string(regenerate) == "1") {
            std::ofstream(expected, std::ios::binary) << actual;
            continue;
        }
        ASSERT_TRUE(fs::exists(expected)) << "no expected file";
        EXPECT_EQ(actual, ReadFile(expected));
    }
}

}  // namespace
}  // namespace kalmar1::invoice
