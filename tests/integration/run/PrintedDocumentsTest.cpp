// What the register prints and what the host reads, end to end: the driver in-process, the
// virtual register over loopback TCP, the virtual payment service over loopback HTTP, real files
// in a temporary data folder. Each case checks the register's journal and paper roll, SR_OUT
// and the driver's log.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "tests/integration/run/RunRig.h"
#include "tools/paysim/PaymentServiceSim.h"

namespace kalmar1::app {
namespace {

using LineList = std::vector<std::string>;

bool AnyStartsWith(const LineList& list, const std::string& prefix) {
    return std::any_of(list.begin(), list.end(),
                       [&](const std::string& s) { return s.rfind(prefix, 0) == 0; });
}

// One driver on channel 1 against one virtual register, identified before each case.
class PrintedDocuments : public RunCycle {
protected:
    void start(std::function<void(Settings&)> configure = {}) {
        RunCycle::start({}, std::move(configure));
        identify();
    }

    // Runs one request; the commands the register executed meanwhile.
    LineList run(const std::string& commands) {
        fs::remove(data + "/SR_ERR.001");
        fs::remove(data + "/FINESCO.001");
        WriteWholeFile(data + "/SR_DATI.001", commands);
        WriteWholeFile(data + "/SR_START.001", "1");
        const std::size_t before = reg->journal().size();
        const std::size_t paperBefore = reg->paper().lines().size();
        driver->ScanAndRun();
        const auto& j = reg->journal();
        const auto& p = reg->paper().lines();
        paper = LineList(p.begin() + static_cast<std::ptrdiff_t>(paperBefore), p.end());
        return LineList(j.begin() + static_cast<std::ptrdiff_t>(before), j.end());
    }

    bool succeeded() const { return ReadWholeFile(data + "/FINESCO.001") == "finesco"; }
    std::string error() const { return ReadWholeFile(data + "/SR_ERR.001"); }
    std::string output() const { return ReadWholeFile(data + "/SR_OUT.001"); }
    bool printed(const std::string& line) const { return Contains(paper, line); }
    std::string roll() const { return ::testing::PrintToString(paper); }

    // Every trace file the driver wrote, one after the other.
    std::string traces() const {
        std::string all;
        for (const auto& e : fs::recursive_directory_iterator(data)) {
            if (e.is_regular_file() && e.path().filename().string().rfind("TRACE", 0) == 0) {
                all += ReadWholeFile(e.path().string());
            }
        }
        return all;
    }

    LineList paper;  // what the last run printed
};

const char kSale[] = "SALE,N1,P1.20,Q2,:CAFFE;\r\nSALE,N2,P2.50,:CORNETTO;\r\nCASH,V4.90;\r\n";

// A payment service that compresses its approval: the reply is decoded by its
// Content-Encoding, the receipt and the payment receipt are printed, SR_OUT carries the
// payment block.
TEST_F(PrintedDocuments, CompressedApprovalPrintsTheReceipt) {
    start();
    for (const char* coding : {"gzip", "deflate"}) {
        SCOPED_TRACE(coding);
        paysim::PaymentServiceSim service;
        ASSERT_TRUE(service.listen());
        paysim::PaymentOutcome approval;
        approval.contentEncoding = coding;
        approval.authorizationCode = "Z9Y8X7";
        service.setOutcome(approval);
        driver->settings().payment.serviceAddress = service.address();
        const LineList executed = run(std::string("PAGA,V490,P0;\r\n") + kSale);
        EXPECT_TRUE(succeeded()) << error();
        EXPECT_TRUE(Contains(executed, "=R1/$1.2/*2")) << ::testing::PrintToString(executed);
        EXPECT_TRUE(Contains(executed, "=o")) << "no payment receipt";
        EXPECT_NE(roll().find("Z9Y8X7"), std::string::npos) << roll();
        EXPECT_NE(output().find("Z9Y8X7"), std::string::npos) << output();
        ASSERT_EQ(service.requests().size(), 1u);
        // The request still offers both codings.
        const auto& headers = service.requests()[0].headers;
        EXPECT_TRUE(Contains(
            [&] {
                LineList h;
                for (const auto& [name, value] : headers) h.push_back(name + ": " + value);
                return h;
            }(),
            "Accept-Encoding: gzip,deflate"));
    }
}

// With "Input Fiscale", an OPFS line whose V is no number opens the register's invoice with
// the total the invoice prints; invoice texts keep their commas; the total line is printed
// double height.
TEST_F(PrintedDocuments, InvoiceTotalAgreesWithTheRegister) {
    start([](Settings& s) { s.inputNonFiscal = false; });
    const LineList executed =
        run("OPFS,VABC,:ROSSI MARIO;\r\n"
            "PRNT,:Nota, con virgola;\r\n"
            "PLUD,N1,P610,Q2,I22,:Caffe;\r\n"
            "CASH;\r\n"
            "CLFS;\r\n");
    EXPECT_TRUE(succeeded()) << error();
    EXPECT_TRUE(Contains(executed, "=F/*5/$1220/&0/]1")) << ::testing::PrintToString(executed);
    EXPECT_TRUE(Contains(executed, "=\"/(NOTA, CON VIRGOLA)/&1"))
        << ::testing::PrintToString(executed);
    EXPECT_TRUE(Contains(executed, "=\"/(TOT. FATTURA EURO        12,20)/&1/*2"))
        << ::testing::PrintToString(executed);
    // The register's own line for the invoice amount shows what the invoice prints.
    EXPECT_TRUE(std::any_of(paper.begin(), paper.end(), [](const std::string& l) {
        return l.rfind("IMPORTO FATTURA", 0) == 0 && l.ends_with(" 12,20");
    })) << roll();
    EXPECT_TRUE(printed("NOTA, CON VIRGOLA")) << roll();
}

// QR code and barcode data reach the paper exactly as written; a code too long for one
// command is left out with a warning, and the sale goes on.
TEST_F(PrintedDocuments, CodesPrintByteForByteOrNotAtAll) {
    start();
    const std::string url = "https://Es.it/?a=1&b=Totale";
    const std::string tooLong = "QRCO,:https://x.it/" + std::string(80, 'q') + ";";
    const LineList executed =
        run(std::string(kSale) + "QRCO,:" + url + ";\r\n" + tooLong + "\r\nBARC,T1,:abc123;\r\n");
    EXPECT_TRUE(succeeded()) << error();
    EXPECT_TRUE(Contains(executed, "=R2/$2.5")) << ::testing::PrintToString(executed);
    EXPECT_TRUE(Contains(executed, "=\"/$11/(" + url + ")")) << ::testing::PrintToString(executed);
    EXPECT_TRUE(printed("[QR CODE] " + url)) << roll();
    EXPECT_TRUE(printed("[CODICE A BARRE 2] abc123")) << roll();
    EXPECT_FALSE(AnyStartsWith(executed, "=\"/$11/(https://x.it/"))
        << ::testing::PrintToString(executed);
    ASSERT_EQ(messages.log.size(), 1u);
    EXPECT_NE(messages.log[0].find(tooLong), std::string::npos) << messages.log[0];
}

// A line with no keyword still adds nothing and the request succeeds, but the log and, with the
// trace on, the trace name it.
TEST_F(PrintedDocuments, LineWithoutKeywordIsNamedInTheLogAndTheTrace) {
    start([](Settings& s) { s.link.trace = true; });
    const LineList executed = run("SALE,N1,P2;\r\nSALX,N1,P5;\r\nCASH;\r\n");
    EXPECT_TRUE(succeeded()) << error();
    EXPECT_TRUE(Contains(executed, "=R1/$2"));
    EXPECT_FALSE(AnyStartsWith(executed, "=R1/$5"));
    ASSERT_EQ(messages.log.size(), 1u);
    EXPECT_EQ(messages.log[0], "Riga ignorata, nessuna parola chiave: SALX,N1,P5;");
    EXPECT_NE(traces().find(" --> Riga ignorata, nessuna parola chiave: SALX,N1,P5;"),
              std::string::npos)
        << traces();
}

// Key sequences: "12 M" pays on credit with its amount.
TEST_F(PrintedDocuments, CreditKeyKeepsItsAmount) {
    start([](Settings& s) { s.xonXoff = true; });
    const LineList executed = run("250H1R250H12M\r\n");
    EXPECT_TRUE(succeeded()) << error();
    EXPECT_TRUE(AnyStartsWith(executed, "=T2/$250")) << ::testing::PrintToString(executed);
}

// A return of a document of this very register sends no device reference.
TEST_F(PrintedDocuments, ReturnOfThisRegistersDocument) {
    start();
    const std::string serial = ReadWholeFile(data + "/SR_MATR.001").substr(0, 11);
    const LineList executed =
        run("NDCR,D150324,N01230045,>" + serial + ";\r\nSALE,N1,P1;\r\nCASH;\r\n");
    EXPECT_TRUE(AnyStartsWith(executed, "=r/&150324/[123/]45"))
        << ::testing::PrintToString(executed);
    for (const std::string& c : executed) {
        EXPECT_EQ(c.find(serial), std::string::npos) << c;
    }
}

}  // namespace
}  // namespace kalmar1::app
