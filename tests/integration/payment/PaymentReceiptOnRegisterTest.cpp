// The payment receipt printed on the virtual register through the real register link, after a
// payment step against the virtual payment service.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>

#include "ecrlink/EcrLink.h"
#include "ecrlink/LinkEvents.h"
#include "payment/EseguiPagamento.h"
#include "payment/PaymentText.h"
#include "payment/StampaEsitoPOS.h"
#include "platform/Clock.h"
#include "platform/DataMutex.h"
#include "platform/EventPump.h"
#include "platform/MessageSink.h"
#include "tests/support/FixedClock.h"
#include "tests/support/NullDataMutex.h"
#include "tests/support/RecordingLinkEvents.h"
#include "tests/support/RecordingMessageSink.h"
#include "tools/paysim/PaymentServiceSim.h"
#include "tools/sim/VirtualRegister.h"

namespace kalmar1::payment {
namespace {

// The fixed clock and the virtual register's options are both given this one time scale, so the
// two are set to the same speed factor.
constexpr double kScale = 0.02;
constexpr platform::DateTime kNow{2025, 3, 5, 14, 7, 9, 0};

// Creates the process-wide QCoreApplication only when none exists yet. argc and argv are static
// because Qt requires them to stay valid for the whole life of the application object.
struct Application {
    Application() {
        static int argc = 1;
        static char name[] = "payment_register_test";
        static char* argv[] = {name, nullptr};
        if (QCoreApplication::instance() == nullptr) new QCoreApplication(argc, argv);
    }
};

class PaymentReceiptOnRegisterTest : public ::testing::Test {
protected:
    // The register listens on port 0, so the system picks a free port. That chosen port is then
    // read back through reg->port() into linkSettings. The payment settings point at the simulated
    // service's own address.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        clock.setTimeScale(kScale);
        sim::SimOptions options;
        options.timeScale = kScale;
        // The register is built here rather than as a plain member because its options need the
        // time scale first.
        reg = std::make_unique<sim::VirtualRegister>(options);
        ASSERT_TRUE(reg->listen(0));
        ASSERT_TRUE(service.listen());
        dataFolder = QFile::encodeName(dir.path()).toStdString();
        linkSettings.remoteIp = "127.0.0.1";
        linkSettings.remotePort = reg->port();
        linkSettings.dataFolder = dataFolder;
        linkSettings.onda = false;
        settings.serviceAddress = service.address();
    }

    // The payment step, then the payment receipt on the register over one connection.
    std::int16_t PayAndPrint(const std::string& commandFile) {
        // The command file is written as SR_DATI.001 in the temporary folder and handed to the
        // payment step by path.
        const QString path = dir.filePath("SR_DATI.001");
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(commandFile.data(), static_cast<qint64>(commandFile.size()));
        f.close();
        const std::int16_t code =
            EseguiPagamento(QFile::encodeName(path).toStdString(), state,
                            PaymentServices{settings, dataFolder, pump, messages});
        // The register connection is opened only after the payment step has finished and is closed
        // right after printing, so each call prints over exactly one connection.
        EXPECT_TRUE(link.ResetReStartConnection(linkSettings.connectionTimeoutSeconds()));
        // Printing is expected to return 0 whatever the payment code was. This holds even for the
        // refused form after -203 and when no payment line was found.
        EXPECT_EQ(StampaEsitoPOS(state.record, link), 0);
        link.CloseSocketConnection();
        return code;
    }

    // A line counts only when a whole paper line equals it; a substring match does not count.
    bool OnPaper(const std::string& line) const {
        const auto& lines = reg->paper().lines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    // This member is declared first, so the application object exists before the folder, pump,
    // link and simulators are constructed.
    Application application;
    QTemporaryDir dir;
    std::string dataFolder;
    platform::FixedClock clock{kNow, kNow};
    platform::EventPump pump{clock};
    platform::NullDataMutex mutex;
    platform::RecordingMessageSink messages;
    ecrlink::RecordingLinkEvents events;
    ecrlink::LinkSettings linkSettings;
    // The link is given linkSettings, which SetUp fills in only after the link has been
    // constructed. Every object it takes is declared above it and so is built first.
    ecrlink::EcrLink link{linkSettings, pump, mutex, messages, events};
    std::unique_ptr<sim::VirtualRegister> reg;
    paysim::PaymentServiceSim service;
    PaymentSettings settings;
    PaymentState state;
};

// Card type "2" is the case whose receipt ends with the signature line. The journal must match
// PaymentReceiptCommands exactly, and the full card number must appear nowhere on the paper roll.
TEST_F(PaymentReceiptOnRegisterTest, ApprovedPaymentWithSignatureIsPrintedAsANonFiscalDocument) {
    paysim::PaymentOutcome o;
    o.cardType = "2";
    o.pan = "4111111111111111";
    service.setOutcome(o);

    ASSERT_EQ(PayAndPrint("PAGA,:3,V1250,P0;\r\nSALE,N1,P1250;\r\n"), 0);
    EXPECT_EQ(reg->journal(), PaymentReceiptCommands(state.record));
    EXPECT_TRUE(OnPaper("* ACQUISTO CON POS *"));
    EXPECT_TRUE(OnPaper(" PAN : 411111******1111"));
    EXPECT_TRUE(OnPaper("IMPORTO EUR           12,50"));
    EXPECT_TRUE(OnPaper("C/M  SIGNATURE      FIRMA"));
    EXPECT_EQ(reg->paperRoll().find("4111111111111111"), std::string::npos);
    EXPECT_EQ(reg->state().receiptState, 0);  // the document was closed
}

// With the service closed the step returns -203, yet a document is still opened with "=o" and
// closed with "=c". It carries an empty ESITO and no customer-copy line.
TEST_F(PaymentReceiptOnRegisterTest, UnreachableServicePrintsTheRefusedForm) {
    service.close();
    ASSERT_EQ(PayAndPrint("PAGA,V1250,P0;\r\n"), -203);
    ASSERT_FALSE(reg->journal().empty());
    EXPECT_EQ(reg->journal().front(), "=o");
    EXPECT_EQ(reg->journal().back(), "=c");
    EXPECT_TRUE(OnPaper("ESITO : "));
    EXPECT_FALSE(OnPaper("-----COPIA------.CLIENTE-----"));
}

// A file whose first line is not a payment line returns 0 and sends no command at all to the
// register.
TEST_F(PaymentReceiptOnRegisterTest, NoPaymentLineSendsNothingToTheRegister) {
    ASSERT_EQ(PayAndPrint("SALE,N1,P100;\r\n"), 0);
    EXPECT_TRUE(reg->journal().empty());
}

}  // namespace
}  // namespace kalmar1::payment
