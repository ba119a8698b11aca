#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <algorithm>
#include <fstream>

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
        setup_.options.OptFiscal = true;
        input_ = setup_.dataFolder + "/SR_DATI.001";
    }
    Commands Convert(const std::string& file) {
        std::ofstream(input_, std::ios::binary) << file;
        Commands commands;
        EXPECT_EQ(conversion::ConvertCommandFile(input_, commands, setup_, state_, services_), 0);
        return commands;
    }
    static bool Has(const Commands& commands, const std::string& command) {
        return std::find(commands.begin(), commands.end(), command) != commands.end();
    }

    QTemporaryDir dir_;
    conversion::ConversionSetup setup_;
    conversion::ConversionState state_;
    InvoiceState invoice_;
    InvoiceConversionServices services_{kDefaultAliquoteIva, invoice_};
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

TEST_F(HandOff, NoRateFoundGivesNoCommands) {
    EXPECT_TRUE(Convert("OPFS;\r\nPLUD,N1,P610,I5;\r\n").empty());
    EXPECT_EQ(services_.invoiceTotal(), 0);
}

}  // namespace
}  // namespace kalmar1::invoice
