// A host's request end to end: the driver in-process, the virtual register over loopback TCP,
// real files in a temporary data folder. Each case writes a command file, lets the driver
// identify the register and run the request, and checks what the host reads back and what the
// register executed.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>
#include <functional>

#include "tests/integration/run/RunRig.h"
#include "tests/support/RefusesWritesWith.h"
#include "tools/paysim/PaymentServiceSim.h"
#include "tools/sim/VirtualRegister.h"

namespace kalmar1::app {
namespace {

const char kSale[] = "SALE,N1,P1.20,Q2,:CAFFE;\r\nSALE,N2,P2.50,:CORNETTO;\r\nCASH,V4.90;\r\n";

TEST_F(RunCycle, PlainSaleAndCashReceipt) {
    start();
    identify();
    EXPECT_EQ(Lines(read("SR_MATR.001"))[1], "Stato: RT");
    submit(kSale);
    const std::size_t before = reg->journal().size();
    scan();

    EXPECT_FALSE(has("SR_START.001"));
    EXPECT_FALSE(has("SR_ERR.001")) << read("SR_ERR.001");
    EXPECT_EQ(read("FINESCO.001"), "finesco");
    EXPECT_FALSE(has("SR_DATI.001"));
    const auto executed = journalFrom(before);
    EXPECT_TRUE(Contains(executed, "=R1/$1.2/*2")) << ::testing::PrintToString(executed);
    EXPECT_TRUE(Contains(executed, "=R2/$2.5")) << ::testing::PrintToString(executed);
    EXPECT_TRUE(Contains(executed, "=T1/$4.90")) << ::testing::PrintToString(executed);
    EXPECT_EQ(reg->state().receiptState, sim::kNoDocument);

    const auto lines = out();
    ASSERT_GE(lines.size(), 4u) << read("SR_OUT.001");
    EXPECT_EQ(lines[0].rfind("TIME,CASS. 1 ", 0), 0u);
    // RT register: next closure number and document number.
    EXPECT_NE(lines[1].find("  SCONTR. N. 0001-0001,E,A1;"), std::string::npos) << lines[1];
    EXPECT_EQ(lines[2].rfind("Versione ", 0), 0u);
    EXPECT_EQ(lines[3], "MATR," + Lines(read("SR_MATR.001"))[0] + ";");
    ASSERT_EQ(lines.size(), 7u) << read("SR_OUT.001");
    EXPECT_EQ(lines[4].rfind("GTOT,V", 0), 0u);
    EXPECT_EQ(lines[5].rfind("GRTO,V", 0), 0u);
    EXPECT_EQ(lines[6], "NAZF,V0;");
}

// Keywords written alone: a receipt closed by TEND; is paid in full on tender 5 and closed, so
// the next request is served; DISP; shows a blank line. ADDI; reaches the register as =V, a
// surcharge without amount, which the register refuses: the host hears of it (E507) instead of
// getting a receipt without the surcharge it asked for.
TEST_F(RunCycle, KeywordsAloneReachTheRegister) {
    start();
    identify();
    const struct Row {
        const char* name;
        std::string file;
        const char* command;
        const char* err;  // nullptr: FINESCO
    } rows[] = {
        {"TEND alone", "SALE,N1,P2.50,:CORNETTO;\r\nTEND;\r\n", "=T5", nullptr},
        {"the next request", kSale, "=T1/$4.90", nullptr},
        {"DISP alone", "DISP;\r\nSALE,N1,P2.50,:CORNETTO;\r\nCASH;\r\n", "=D/( )", nullptr},
        {"ADDI alone", "SALE,N1,P2.50,:CORNETTO;\r\nADDI;\r\nCASH;\r\n", "=V", "E507: "},
    };
    for (const Row& r : rows) {
        submit(r.file);
        const std::size_t before = reg->journal().size();
        scan();
        if (r.err == nullptr) {
            EXPECT_EQ(read("FINESCO.001"), "finesco") << r.name << ": " << read("SR_ERR.001");
            EXPECT_EQ(reg->state().receiptState, sim::kNoDocument) << r.name;
        } else {
            EXPECT_EQ(read("SR_ERR.001").rfind(r.err, 0), 0u)
                << r.name << ": " << read("SR_ERR.001");
        }
        // Printed when the register took it, sent in any case.
        const auto executed = journalFrom(before);
        EXPECT_EQ(Contains(executed, r.command), r.err == nullptr)
            << r.name << ::testing::PrintToString(executed);
        EXPECT_NE(read("RCH.txt").find(std::string("\r\n") + r.command + "\r\n"), std::string::npos)
            << r.name << ": " << read("RCH.txt");
        fs::remove(data + "/FINESCO.001");
        fs::remove(data + "/SR_ERR.001");
    }
}

TEST_F(RunCycle, IdentificationRecords) {
    struct Row {
        const char* name;
        sim::SimOptions options;
        std::vector<std::string> matr;
    };
    sim::SimOptions mf;
    mf.rt = false;
    mf.firmwareVersioned = true;
    sim::SimOptions u1;
    u1.u1Serial = true;
    const Row rows[] = {
        {"rt", {}, {"96MP1013579", "Stato: RT", "DriverType: RCH LAN "}},
        {"mf", mf, {"96MP1013579", "Stato :MF", "DriverType: RCH LAN "}},
        {"u1 serial", u1, {"96MU1013579", "Stato: RT", "DriverType: RCH LAN "}},
    };
    for (const auto& r : rows) {
        start(r.options);
        identify();
        const auto lines = Lines(read("SR_MATR.001"));
        ASSERT_EQ(lines.size(), 5u) << r.name;
        for (std::size_t i = 0; i < r.matr.size(); ++i) EXPECT_EQ(lines[i], r.matr[i]) << r.name;
        EXPECT_EQ(lines[4], "FW: 08.04") << r.name;
        driver.reset();
        fs::remove(data + "/SR_MATR.001");
    }
}

TEST_F(RunCycle, UnreachableRegisterGivesTheSocketFailure) {
    start();
    identify();
    reg->setRefuseConnections(true);
    submit(kSale);
    scan();
    EXPECT_FALSE(has("SR_START.001"));
    EXPECT_FALSE(has("FINESCO.001"));
    EXPECT_EQ(read("SR_ERR.001"),
              "E-20: Errore generico sull'Ecr; correggere e riavviare l'esecuzione\r\n");
    EXPECT_TRUE(has("SR_DATI.001"));
}

// A request cannot wait for a register that does not answer: the host is told at once, and the
// register is identified once it is back.
TEST_F(RunCycle, UnreachableRegisterIsIdentifiedLater) {
    start();
    reg->setRefuseConnections(true);
    submit(kSale);
    scan();
    EXPECT_FALSE(has("SR_MATR.001"));
    EXPECT_FALSE(has("SR_START.001"));
    EXPECT_EQ(read("SR_ERR.001"),
              "E501: Dump non eseguito, verificare se Ecr in errore o non connesso\r\n");
    EXPECT_TRUE(driver->pollingTimerActive());
    reg->setRefuseConnections(false);
    identify();
    submit(kSale);
    scan();
    EXPECT_EQ(read("FINESCO.001"), "finesco");
    EXPECT_FALSE(has("SR_ERR.001"));
}

TEST_F(RunCycle, OpenReceiptPolicies) {
    // Policy 2: a receipt left open ends the run with E503 and nothing printed.
    start();
    identify();
    reg->state().receiptState = sim::kReceiptOpen;
    submit(kSale);
    std::size_t before = reg->journal().size();
    scan();
    EXPECT_EQ(read("SR_ERR.001"), "E503: Scontrino aperto, chiudere e riavviare l'esecuzione\r\n");
    for (const auto& c : journalFrom(before)) EXPECT_NE(c.rfind("=R", 0), 0u) << c;

    // Policy 1: the open receipt is closed with the empty text line, =K, =k, =K before the sale.
    driver->settings().openReceiptPolicy = 1;
    fs::remove(data + "/SR_ERR.001");
    reg->state().receiptState = sim::kReceiptOpen;
    submit(kSale);
    before = reg->journal().size();
    scan();
    EXPECT_EQ(read("FINESCO.001"), "finesco") << read("SR_ERR.001");
    const auto executed = journalFrom(before);
    const std::vector<std::string> closing = {"=\"/()", "=K", "=k", "=K"};
    auto it = std::search(executed.begin(), executed.end(), closing.begin(), closing.end());
    EXPECT_NE(it, executed.end()) << ::testing::PrintToString(executed);
}

TEST_F(RunCycle, KeyOutOfRegGivesE042) {
    start();
    identify();
    reg->state().keyLetter = 'X';
    submit(kSale);
    scan();
    EXPECT_EQ(read("SR_ERR.001"),
              "E042: Chiave Ecr in posizione; spostare in R e riavviare l'esecuzione\r\n");
    EXPECT_FALSE(has("FINESCO.001"));
    EXPECT_EQ(read("SR_OUT.001"), "");
}

TEST_F(RunCycle, ForcedRegKeyRunsTheSale) {
    start({}, [](Settings& s) { s.forceRegKey = true; });
    identify();
    reg->state().keyLetter = 'X';
    submit(kSale);
    scan();
    EXPECT_EQ(read("FINESCO.001"), "finesco") << read("SR_ERR.001");
}

// A command that never gets an answer is not skipped: the receipt would close short and be
// reported as printed.
TEST_F(RunCycle, NeverAnsweredCommandEndsTheRequestWithE504) {
    start();
    identify();
    reg->addFault(Fault::OnCommand("=R2/$2.5").Silence().Times(3));
    submit(kSale);
    const std::size_t before = reg->journal().size();
    scan();
    EXPECT_FALSE(has("FINESCO.001"));
    EXPECT_EQ(read("SR_ERR.001"),
              "E504: Nessun messaggio ricevuto: controllare connessione con l'Ecr\r\n");
    const auto executed = journalFrom(before);
    EXPECT_FALSE(Contains(executed, "=R2/$2.5"));
    EXPECT_FALSE(Contains(executed, "=T1")) << ::testing::PrintToString(executed);
}

TEST_F(RunCycle, RegisterErrorAbortsTheReceipt) {
    start();
    identify();
    reg->addFault(Fault::OnCommand("=R2/$2.5").ErrorAnswer(7));
    submit(kSale);
    scan();
    EXPECT_EQ(read("SR_ERR.001"), "E507: Trasmissione interrotta: probabile comando errato\r\n");
    EXPECT_EQ(read("SR_OUT.001"), "");
    EXPECT_TRUE(has("SR_DATI.001"));
}

TEST_F(RunCycle, CoverOpenIsWaitedFor) {
    start();
    identify();
    reg->addFault(Fault::OnCommand("=R2/$2.5").ErrorAnswer(103));
    submit(kSale);
    scan();
    EXPECT_EQ(read("FINESCO.001"), "finesco") << read("SR_ERR.001");
    EXPECT_FALSE(has("SR_ERR.001"));
    EXPECT_TRUE(Contains(reg->journal(), "=R2/$2.5"));
}

TEST_F(RunCycle, ClosureAndTotals) {
    // Totals off: SR_OUT holds exactly the four closing lines.
    start({}, [](Settings& s) { s.disableTotalsRead = true; });
    identify();
    submit(kSale);
    scan();
    EXPECT_EQ(out().size(), 4u) << read("SR_OUT.001");

    // With a closure, the totals and document number are the ones read just before it.
    driver->settings().disableTotalsRead = false;
    submit(std::string(kSale) + "ZKEY;\r\n");
    scan();
    const auto lines = out();
    EXPECT_EQ(read("FINESCO.001"), "finesco") << read("SR_ERR.001");
    bool nazf = false;
    for (const auto& l : lines) nazf = nazf || l.rfind("NAZF,V", 0) == 0;
    EXPECT_TRUE(nazf) << read("SR_OUT.001");
}

TEST_F(RunCycle, MissingCommandFileIsE506) {
    start();
    identify();
    WriteWholeFile(data + "/SR_START.001", "1");
    scan();
    EXPECT_EQ(read("SR_ERR.001"),
              "E506: Trasmissione non avvenuta: file di input non presente\r\n");
    EXPECT_FALSE(has("SR_START.001"));
}

TEST_F(RunCycle, TestReceiptGoesToItsOwnChannel) {
    channels = "1010";
    start();
    scan();  // identifies channel 1; channel 3 is switched off by the binding
    ASSERT_TRUE(has("SR_MATR.001"));
    EXPECT_FALSE(driver->settings().channelEnabled[2]);
    ASSERT_TRUE(driver->requestTestReceipt());
    const std::size_t before = reg->journal().size();
    scan();
    EXPECT_EQ(read("FINESCO.001"), "finesco") << read("SR_ERR.001");
    const auto executed = journalFrom(before);
    EXPECT_TRUE(Contains(executed, ">U/$1/")) << ::testing::PrintToString(executed);
    EXPECT_TRUE(Contains(executed, "=T1")) << ::testing::PrintToString(executed);
    EXPECT_FALSE(driver->run().testReceiptPending);
}

TEST_F(RunCycle, FastModePicksRequestsUpFromTheWatcher) {
    start({}, [](Settings& s) { s.fastMode = true; });
    // The first tick identifies and starts the watcher; the host's request then runs by itself.
    ASSERT_TRUE(waitReal([&] { return has("SR_MATR.001"); }, 20000));
    submit(kSale);
    EXPECT_TRUE(waitReal([&] { return has("FINESCO.001") || has("SR_ERR.001"); }, 20000));
    EXPECT_EQ(read("FINESCO.001"), "finesco") << read("SR_ERR.001");
}

TEST_F(RunCycle, SlowModePicksRequestsUpFromTheTimer) {
    start();
    driver->useSlowMode();
    ASSERT_TRUE(waitReal([&] { return has("SR_MATR.001"); }, 20000));
    submit(kSale);
    EXPECT_TRUE(waitReal([&] { return has("FINESCO.001") || has("SR_ERR.001"); }, 20000));
    EXPECT_EQ(read("FINESCO.001"), "finesco") << read("SR_ERR.001");
    // The timer goes on scanning after the run: the host's next request runs too.
    fs::remove(data + "/FINESCO.001");
    submit(kSale);
    EXPECT_TRUE(waitReal([&] { return has("FINESCO.001") || has("SR_ERR.001"); }, 20000));
    EXPECT_EQ(read("FINESCO.001"), "finesco") << read("SR_ERR.001");
}

// Slow mode with a long interval: the request that waited for the identification runs at the
// second tick after it, the restore tick coming 1000 ms after the identification.
TEST_F(RunCycle, SlowModeRestoreTickAfterTheIdentification) {
    start();
    driver->changePollInterval("4");
    ASSERT_EQ(driver->pollingTimerIntervalMs(), 4000);
    submit(kSale);
    scan();
    ASSERT_TRUE(has("SR_MATR.001"));
    ASSERT_TRUE(has("SR_START.001"));  // it waits for a later scan
    Trigger& trigger = driver->trigger();
    EXPECT_TRUE(trigger.pollingTimerActive());
    EXPECT_EQ(trigger.armedIntervalMs(), 1000);

    driver->onPollTick();  // the restore tick: no scan (the request still waits), the interval
    EXPECT_EQ(trigger.armedIntervalMs(), 4000);
    EXPECT_TRUE(has("SR_START.001"));
    driver->onPollTick();  // one interval later the request runs
    EXPECT_EQ(read("FINESCO.001"), "finesco") << read("SR_ERR.001");
    // After a run: a restore tick again, then the interval.
    EXPECT_EQ(trigger.armedIntervalMs(), 1000);
}

// An invoice in "Input Fiscale" mode is rewritten into printed lines and printed as an invoice
// document: items, total, VAT summary and the customer's header on the register's paper.
TEST_F(RunCycle, InvoiceOnTheReceiptPrinter) {
    start({}, [](Settings& s) { s.inputNonFiscal = false; });
    identify();
    submit(
        "OPFS,:ROSSI MARIO,<VIA ROMA 1,=00100 ROMA,>P.IVA 01234567890;\r\n"
        "PLUD,N1,P610,Q2,I22,:Caffe;\r\n"
        "CASH;\r\n"
        "CLFS;\r\n");
    const std::size_t before = reg->journal().size();
    scan();
    EXPECT_EQ(read("FINESCO.001"), "finesco") << read("SR_ERR.001");
    const auto executed = journalFrom(before);
    EXPECT_TRUE(Contains(executed, "=F/*5/$1220/&0/]1")) << ::testing::PrintToString(executed);
    const std::string paper = reg->paperRoll();
    for (const char* text : {"CAFFE", "TOT. FATTURA EURO", "IMPONIBILE C=22,00%", "ROSSI MARIO",
                             "P.IVA 01234567890"}) {
        EXPECT_NE(paper.find(text), std::string::npos) << text << "\n" << paper;
    }
    EXPECT_EQ(reg->state().receiptState, sim::kNoDocument);
}

// An invoice whose VAT rate is in no entry of the table cannot be built: the host reads a
// failure and the register is sent nothing.
TEST_F(RunCycle, InvoiceThatCannotBeBuiltIsAFailure) {
    start({}, [](Settings& s) { s.inputNonFiscal = false; });
    identify();
    submit("OPFS,:ROSSI MARIO;\r\nPLUD,N1,P610,I5,:Caffe;\r\nCASH;\r\nCLFS;\r\n");
    const int documents = reg->state().documentNumber;
    scan();
    EXPECT_EQ(read("SR_ERR.001"), "E507: Trasmissione interrotta: probabile comando errato\r\n");
    EXPECT_FALSE(has("FINESCO.001"));
    EXPECT_EQ(reg->state().documentNumber, documents);
    EXPECT_EQ(reg->paperRoll().find("CAFFE"), std::string::npos);
}

// A card payment in front of the receipt: an approval prints the receipt, the payment receipt
// and the SR_OUT block; a refusal or a service that is down prints no fiscal receipt and tells
// the host why.
TEST_F(RunCycle, CardPayments) {
    struct Row {
        const char* name;
        paysim::PaymentOutcome outcome;
        bool serviceDown;
        bool receiptDisabled;
        const char* err;  // nullptr: success
    };
    paysim::PaymentOutcome refused;
    refused.transactionResult = "05";
    const Row rows[] = {
        {"approved", {}, false, false, nullptr},
        {"approved, payment receipt disabled", {}, false, true, nullptr},
        {"refused", refused, false, false, "E603: TRANSAZIONE ANNULLATA  DAL TERMINALE POS\r\n"},
        {"service down",
         {},
         true,
         false,
         "E604: A connection with the server could not be established\r\n"},
    };
    start();
    identify();
    for (const auto& r : rows) {
        paysim::PaymentServiceSim service;
        ASSERT_TRUE(service.listen());
        service.setOutcome(r.outcome);
        driver->settings().payment.serviceAddress = service.address();
        driver->settings().payment.noPaymentReceipt = r.receiptDisabled;
        if (r.serviceDown) service.close();
        submit(std::string("PAGA,V490,P0;\r\n") + kSale);
        const std::size_t before = reg->journal().size();
        messages.log.clear();
        scan();
        const auto executed = journalFrom(before);
        // The payment step handled the payment line: it is not reported as ignored.
        for (const std::string& line : messages.log) {
            EXPECT_EQ(line.find("Riga ignorata"), std::string::npos) << r.name << ": " << line;
        }
        const bool sale = Contains(executed, "=R1/$1.2/*2");
        if (r.err == nullptr) {
            EXPECT_EQ(read("FINESCO.001"), "finesco") << r.name << " " << read("SR_ERR.001");
            EXPECT_TRUE(sale) << r.name;
            const auto lines = out();
            EXPECT_GT(lines.size(), 7u) << r.name;
            ASSERT_EQ(service.requests().size(), 1u) << r.name;
            EXPECT_EQ(service.requests()[0].amount, "490") << r.name;
        } else {
            EXPECT_EQ(read("SR_ERR.001"), r.err) << r.name;
            EXPECT_FALSE(sale) << r.name << ::testing::PrintToString(executed);
            EXPECT_FALSE(has("FINESCO.001")) << r.name;
        }
        // The payment receipt is a non-fiscal document printed after the receipt.
        const bool paymentReceipt = Contains(executed, "=o");
        EXPECT_EQ(paymentReceipt, !r.receiptDisabled)
            << r.name << ::testing::PrintToString(executed);
        fs::remove(data + "/SR_ERR.001");
        fs::remove(data + "/FINESCO.001");
    }
}

// A card asked of the service and never noted in the journal would, after a crash, be told to
// the host as not asked, and paid again: the service is not asked, and nothing is printed.
TEST_F(RunCycle, CardIsNotAskedWhenTheJournalCannotNoteIt) {
    start();
    identify();
    paysim::PaymentServiceSim service;
    ASSERT_TRUE(service.listen());
    driver->settings().payment.serviceAddress = service.address();
    platform::RefusesWritesWith io("payment-asked");
    driver->journal().setFileIo(&io);
    submit(std::string("PAGA,V490,P0;\r\n") + kSale);
    const std::size_t before = reg->journal().size();
    scan();
    driver->journal().setFileIo(nullptr);
    EXPECT_EQ(read("SR_ERR.001").substr(0, 4), "E511") << read("SR_ERR.001");
    EXPECT_TRUE(service.requests().empty());
    EXPECT_FALSE(Contains(journalFrom(before), "=R1/$1.2/*2"));
}

}  // namespace
}  // namespace kalmar1::app
