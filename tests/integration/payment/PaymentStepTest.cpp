// The payment step against the virtual payment service over real loopback HTTP, with real
// command files and reply logs in a temporary folder.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <filesystem>
#include <functional>

#include "payment/ContentEncoding.h"
#include "payment/EseguiPagamento.h"
#include "payment/PaymentText.h"
#include "payment/StampaEsitoPOS.h"
#include "platform/Clock.h"
#include "platform/EventPump.h"
#include "platform/MessageSink.h"
#include "tests/support/FixedClock.h"
#include "tests/support/RecordingMessageSink.h"
#include "tools/paysim/PaymentServiceSim.h"

namespace kalmar1::payment {
namespace {

using paysim::PaymentOutcome;

// This is the single instant the fixed clock reports. It shows up as the 14-digit stamp in the
// record dates and in the expected log file name.
constexpr platform::DateTime kNow{2025, 3, 5, 14, 7, 9, 0};
// This is the folder, under the data folder, where the tests expect payment logs to be written.
constexpr const char* kLogFolder = "LOG-PAGAME-202503";
constexpr const char* kFullPan = "4111111111111111";
// The masked form keeps the first six and last four digits of kFullPan and puts six asterisks
// between them.
constexpr const char* kMaskedPan = "411111******1111";

// Records each receipt command instead of sending it, and answers every one as Answered. This lets
// StampaEsitoPOS run through all its lines without a register.
class RecordingSender : public ecrlink::CommandSender {
public:
    ecrlink::ExchangeResult Send(const std::string& command, ecrlink::Wait) override {
        sent.push_back(command);
        ecrlink::ExchangeResult r;
        r.kind = ecrlink::Reply::Answered;
        return r;
    }
    std::vector<std::string> sent;
};

class PaymentStepTest : public ::testing::Test {
protected:
    // The application object is made once for the whole suite, before any fixture is built. argc
    // and argv are static for the same lifetime reason Qt imposes.
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "payment_integration_test";
        static char* argv[] = {name, nullptr};
        if (QCoreApplication::instance() == nullptr) new QCoreApplication(argc, argv);
    }

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        dataFolder = QFile::encodeName(dir.path()).toStdString();
        ASSERT_TRUE(service.listen());
        settings.serviceAddress = service.address();
        // Logging is on by default here so that the log checks have files to count;
        // LogOffWritesNoLog turns it off.
        settings.logPayments = true;
        // Every wait of a test is bounded: a step that hangs is ended as by shut-down.
        watchdog.setSingleShot(true);
        // The timer is a member declared last, so it is destroyed first and can never fire after
        // the pump it aborts is gone.
        QObject::connect(&watchdog, &QTimer::timeout, [this] { pump.raiseAbort(); });
        watchdog.start(20000);
    }

    std::int16_t Run(const std::string& commandFile) {
        const QString path = dir.filePath("SR_DATI.001");
        QFile f(path);
        // The file is opened with Truncate, so a test that calls Run twice never leaves the tail
        // of a longer earlier command file behind.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(commandFile.data(), static_cast<qint64>(commandFile.size()));
        f.close();
        return EseguiPagamento(QFile::encodeName(path).toStdString(), state, Services());
    }

    // PaymentServices is built anew on each call from the current members. A test that changes
    // settings or dataFolder before Run therefore sees the change take effect.
    PaymentServices Services() { return PaymentServices{settings, dataFolder, pump, messages}; }

    QStringList LogFiles() const {
        // A missing log folder gives an empty list, which counts as no log. QDir::System also
        // lists FIFOs, sockets and device files, so no file of that kind goes uncounted.
        return QDir(dir.filePath(kLogFolder)).entryList(QDir::Files | QDir::System);
    }

    std::string ReadFile(const QString& path) const {
        QFile f(path);
        // An absent file reads as "<missing>", so a comparison fails with a visible value instead
        // of matching an empty expectation.
        if (!f.open(QIODevice::ReadOnly)) return "<missing>";
        return f.readAll().toStdString();
    }

    QTemporaryDir dir;
    std::string dataFolder;
    platform::FixedClock clock{kNow, kNow};
    platform::EventPump pump{clock};
    platform::RecordingMessageSink messages;
    PaymentSettings settings;
    PaymentState state;
    paysim::PaymentServiceSim service;
    QTimer watchdog;
};

// The defaults describe a step that sends no request and returns 0. It leaves the record fields
// empty, writes no log and shows no message box; each case overrides only what differs.
struct StepCase {
    const char* name;
    const char* commandFile;
    std::function<void(PaymentOutcome&)> script = nullptr;
    bool serviceDown = false;
    const char* address = nullptr;  // replaces the service's address
    std::int16_t code = 0;
    const char* target = nullptr;  // the request the service receives; nullptr: none
    const char* comando = "";
    const char* esito = "";
    const char* transactionResult = "";
    const char* descrErr = "";
    bool logged = false;
    const char* messageBox = nullptr;  // start of the one message box expected
};

class PaymentCaseTest : public PaymentStepTest, public ::testing::WithParamInterface<StepCase> {};

TEST_P(PaymentCaseTest, CodeRequestRecordAndLog) {
    const StepCase& c = GetParam();
    PaymentOutcome outcome;
    // The script shapes the simulated outcome first. Only then is the service closed or the
    // address replaced, so ServiceDown still sets an outcome it never serves.
    if (c.script) c.script(outcome);
    service.setOutcome(outcome);
    if (c.serviceDown) service.close();
    if (c.address != nullptr) settings.serviceAddress = c.address;

    EXPECT_EQ(Run(c.commandFile), c.code);

    if (c.target == nullptr) {
        EXPECT_TRUE(service.requests().empty());
    } else {
        // Exactly one GET request must reach the service; the payment step never retries or sends
        // a second request.
        ASSERT_EQ(service.requests().size(), 1u);
        EXPECT_EQ(service.requests()[0].method, "GET");
        EXPECT_EQ(service.requests()[0].target, c.target);
    }
    const PosPaymentRecord& r = state.record;
    EXPECT_EQ(r.command, c.comando);
    EXPECT_EQ(r.outcome, c.esito);
    EXPECT_EQ(r.transactionResult, c.transactionResult);
    EXPECT_EQ(r.errorText, c.descrErr);
    // On failure, the names of the log files found are printed alongside the count.
    EXPECT_EQ(LogFiles().size(), c.logged ? 1 : 0) << LogFiles().join(",").toStdString();
    if (c.messageBox == nullptr) {
        EXPECT_TRUE(messages.boxes.empty()) << messages.boxes.front();
    } else {
        ASSERT_EQ(messages.boxes.size(), 1u);
        // rfind with position 0 can match only at the start, so this checks that the box text
        // begins with the expected prefix.
        EXPECT_EQ(messages.boxes[0].rfind(c.messageBox, 0), 0u) << messages.boxes[0];
    }
}

// Builds a script that sets only the transaction result. The pointer captured is a string literal,
// so it stays valid as long as the case does.
const auto kRefuse = [](const char* result) {
    return [result](PaymentOutcome& o) { o.transactionResult = result; };
};

// A line with PAGA first and valid fields builds the request path: the segment comes from the ':'
// field and defaults to 0, then comes the V amount, then the P value only when it is not zero. For
// example, "PAGA,:3,V1250,P2" becomes "/3/1250/2", and "p1.6" rounds to 2. Fields may be lowercase
// or in any order. Only an exact "00" approves; -201 is an error, -202 a refusal and -203 an
// unreachable service.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, PaymentCaseTest,
    ::testing::Values(
        StepCase{.name = "NoPaymentLine", .commandFile = "SALE,N1,P100;\r\nTEND,N1;\r\n"},
        StepCase{.name = "PaymentLineNotFirst",
                 .commandFile = "SALE,N1,P1250;\r\nPAGA,V1250,P0;\r\n"},
        StepCase{.name = "EmptyCommandFile", .commandFile = ""},
        StepCase{.name = "AmountZero",
                 .commandFile = "PAGA,V0,P1;\r\nSALE,N1,P100;\r\n",
                 .comando = "PAGA"},
        StepCase{.name = "NoExtraField", .commandFile = "PAGA,V1250;\r\n", .comando = "PAGA"},
        StepCase{.name = "NoAmountField", .commandFile = "PAGA,:3,P2;\r\n", .comando = "PAGA"},
        StepCase{.name = "DefaultSegmentNoExtraSegment",
                 .commandFile = "PAGA,V1250,P0;\r\nSALE,N1,P1250;\r\n",
                 .target = "/WebTabardWS/api/Payment/0/1250",
                 .comando = "PAGA",
                 .esito = "00",
                 .transactionResult = "00",
                 .logged = true},
        StepCase{.name = "SegmentAndExtraSegment",
                 .commandFile = "PAGA,:3,V1250,P2;\r\n",
                 .target = "/WebTabardWS/api/Payment/3/1250/2",
                 .comando = "PAGA",
                 .esito = "00",
                 .transactionResult = "00",
                 .logged = true},
        StepCase{.name = "ExtraSegmentRoundedLineEndedByLf",
                 .commandFile = "paga,p1.6,v1250,:3\nSALE,N1;\n",
                 .target = "/WebTabardWS/api/Payment/3/1250/2",
                 .comando = "PAGA",
                 .esito = "00",
                 .transactionResult = "00",
                 .logged = true},
        StepCase{.name = "SegmentValueStaysOneSegment",
                 .commandFile = "PAGA,:a/b?c#d e,V1250,P0;\r\n",
                 .target = "/WebTabardWS/api/Payment/a%2Fb%3Fc%23d%20e/1250",
                 .comando = "PAGA",
                 .esito = "00",
                 .transactionResult = "00",
                 .logged = true},
        StepCase{.name = "DotSegmentIsNotSent",
                 .commandFile = "PAGA,:..,V1250,P0;\r\n",
                 .code = -201,
                 .comando = "PAGA",
                 .esito = "TRANSAZIONE ANNULLATA",
                 .transactionResult = "KO",
                 .messageBox = "ERRORE-CHIAMATA-POS = Invalid procedure call or argument - 5 - 0."},
        StepCase{.name = "AmountNotANumber",
                 .commandFile = "PAGA,V12a,P0;\r\n",
                 .code = -201,
                 .comando = "PAGA",
                 .esito = "TRANSAZIONE ANNULLATA",
                 .transactionResult = "KO",
                 .messageBox = "ERRORE-CHIAMATA-POS = Type mismatch - 13 - 0."},
        StepCase{.name = "AmountTooLarge",
                 .commandFile = "PAGA,V3000000000,P0;\r\n",
                 .code = -201,
                 .comando = "PAGA",
                 .esito = "TRANSAZIONE ANNULLATA",
                 .transactionResult = "KO",
                 .messageBox = "ERRORE-CHIAMATA-POS = Overflow - 6 - 0."},
        StepCase{.name = "Refused05",
                 .commandFile = "PAGA,V1250,P0;\r\n",
                 .script = kRefuse("05"),
                 .code = -202,
                 .target = "/WebTabardWS/api/Payment/0/1250",
                 .comando = "PAGA",
                 .esito = "05",
                 .transactionResult = "05",
                 .logged = true},
        StepCase{.name = "ZeroZeroWithBlanksIsNoApproval",
                 .commandFile = "PAGA,V1250,P0;\r\n",
                 .script = kRefuse(" 00 "),
                 .code = -202,
                 .target = "/WebTabardWS/api/Payment/0/1250",
                 .comando = "PAGA",
                 .esito = " 00 ",
                 .transactionResult = " 00 ",
                 .logged = true},
        StepCase{.name = "SingleZeroIsNoApproval",
                 .commandFile = "PAGA,V1250,P0;\r\n",
                 .script = kRefuse("0"),
                 .code = -202,
                 .target = "/WebTabardWS/api/Payment/0/1250",
                 .comando = "PAGA",
                 .esito = "0",
                 .transactionResult = "0",
                 .logged = true},
        StepCase{
            .name = "ExceptionMessageIsNotLogged",
            .commandFile = "PAGA,V1250,P0;\r\n",
            .script = [](PaymentOutcome& o) { o.kind = PaymentOutcome::Kind::ExceptionMessage; },
            .code = -201,
            .target = "/WebTabardWS/api/Payment/0/1250",
            .comando = "PAGA",
            .esito = "TRANSAZIONE ANNULLATA",
            .transactionResult = "KO"},
        StepCase{.name = "MessageOnlyIsLogged",
                 .commandFile = "PAGA,V1250,P0;\r\n",
                 .script = [](PaymentOutcome& o) { o.kind = PaymentOutcome::Kind::MessageOnly; },
                 .code = -201,
                 .target = "/WebTabardWS/api/Payment/0/1250",
                 .comando = "PAGA",
                 .esito = "TRANSAZIONE ANNULLATA",
                 .transactionResult = "KO",
                 .logged = true},
        StepCase{.name = "ReplyThatIsNotXml",
                 .commandFile = "PAGA,V1250,P0;\r\n",
                 .script =
                     [](PaymentOutcome& o) {
                         // A 502 reply with an HTML body is not a readable outcome, so it gives
                         // -201. The body is still logged, unlike ExceptionMessage.
                         o.kind = PaymentOutcome::Kind::RawBody;
                         o.httpStatus = 502;
                         o.body = "<html><body>Bad gateway";
                     },
                 .code = -201,
                 .target = "/WebTabardWS/api/Payment/0/1250",
                 .comando = "PAGA",
                 .esito = "TRANSAZIONE ANNULLATA",
                 .transactionResult = "KO",
                 .logged = true},
        StepCase{.name = "ServiceDown",
                 .commandFile = "PAGA,V1250,P0;\r\n",
                 .serviceDown = true,
                 .code = -203,
                 .comando = "PAGA",
                 .descrErr = "A connection with the server could not be established"},
        StepCase{.name = "RequestThatCannotBeMade",
                 .commandFile = "PAGA,V1250,P0;\r\n",
                 .address = "nosuch://127.0.0.1/WebTabardWS/api/Payment",
                 .code = -201,
                 .comando = "PAGA",
                 .esito = "TRANSAZIONE ANNULLATA",
                 .transactionResult = "KO",
                 .logged = true,
                 .messageBox = "Errore 301: "},
        // The service compresses its reply, as the request allows: it is read all the same.
        StepCase{.name = "GzipApproval",
                 .commandFile = "PAGA,V1250,P0;\r\n",
                 .script = [](PaymentOutcome& o) { o.contentEncoding = "gzip"; },
                 .target = "/WebTabardWS/api/Payment/0/1250",
                 .comando = "PAGA",
                 .esito = "00",
                 .transactionResult = "00",
                 .logged = true},
        StepCase{.name = "DeflateRefusal",
                 .commandFile = "PAGA,V1250,P0;\r\n",
                 .script =
                     [](PaymentOutcome& o) {
                         // A deflate-compressed refusal is decoded and read like a plain one,
                         // giving -202 with "05".
                         o.contentEncoding = "deflate";
                         o.transactionResult = "05";
                     },
                 .code = -202,
                 .target = "/WebTabardWS/api/Payment/0/1250",
                 .comando = "PAGA",
                 .esito = "05",
                 .transactionResult = "05",
                 .logged = true},
        StepCase{.name = "GzipError",
                 .commandFile = "PAGA,V1250,P0;\r\n",
                 .script =
                     [](PaymentOutcome& o) {
                         // A compressed exception message behaves like its plain form: -201 and no
                         // log file.
                         o.contentEncoding = "gzip";
                         o.kind = PaymentOutcome::Kind::ExceptionMessage;
                     },
                 .code = -201,
                 .target = "/WebTabardWS/api/Payment/0/1250",
                 .comando = "PAGA",
                 .esito = "TRANSAZIONE ANNULLATA",
                 .transactionResult = "KO"},
        StepCase{.name = "SlowTerminal",
                 .commandFile = "PAGA,V1250,P0;\r\n",
                 .script = [](PaymentOutcome& o) { o.delayMs = 150; },
                 .target = "/WebTabardWS/api/Payment/0/1250",
                 .comando = "PAGA",
                 .esito = "00",
                 .transactionResult = "00",
                 .logged = true}),
    [](const auto& param) { return std::string(param.param.name); });

// Headers are compared as an ordered list, so both their order and their exact values are part of
// what is checked.
TEST_F(PaymentStepTest, TheServiceReceivesTheHeadersInOrder) {
    ASSERT_EQ(Run("PAGA,:3,V1250,P2;\r\n"), 0);
    ASSERT_EQ(service.requests().size(), 1u);
    const auto& headers = service.requests()[0].headers;
    const std::vector<std::pair<std::string, std::string>> ours = {
        {"Accept", "text/html, application/xhtml+xml, application/xml; q=0.9, */*; q=0.8"},
        {"Accept-Encoding", "gzip,deflate"},
        {"Accept-Language", "it-IT, it; q=0.8, en-US; q=0.5, en; q=0.3"},
        {"Connection", "Keep-Alive"}};
    std::vector<std::pair<std::string, std::string>> seen;
    std::string all;
    for (const auto& h : headers) {
        all += h.first + ": " + h.second + "\n";
        // The client adds the two headers every HTTP client sends; nothing else is added.
        if (h.first != "Host" && h.first != "User-Agent") seen.push_back(h);
    }
    EXPECT_EQ(seen, ours) << all;
    // The Host header must carry the service's actual port as well as its address.
    const std::string host = "127.0.0.1:" + std::to_string(service.port());
    EXPECT_NE(all.find("Host: " + host + "\n"), std::string::npos) << all;
}

class ApprovedPaymentTest : public PaymentStepTest,
                            public ::testing::WithParamInterface<const char*> {};

// The test runs for card types "1" and "2"; only type "2" adds the signature and rule lines to the
// receipt.
TEST_P(ApprovedPaymentTest, ReceiptBlockAndLogShowTheApprovalWithTheCardNumberMasked) {
    const std::string cardType = GetParam();
    PaymentOutcome o;
    o.cardType = cardType;
    o.pan = kFullPan;
    o.koDescription = "APPROVATA";
    service.setOutcome(o);

    ASSERT_EQ(Run("PAGA,:3,V1250,P0;\r\nSALE,N1,P1250;\r\n"), 0);
    const PosPaymentRecord& r = state.record;
    EXPECT_EQ(r.command, "PAGA");
    // The amount is kept exactly as written after V, in cents and as text.
    EXPECT_EQ(r.amountCents, "1250");
    EXPECT_EQ(r.outcome, "00");
    EXPECT_EQ(r.date, "20250305140709");
    EXPECT_EQ(r.errorText, "");
    EXPECT_EQ(r.errorDetail, "");
    EXPECT_EQ(r.terminalId, "12345678");
    EXPECT_EQ(r.acquirerId, "00000001");
    EXPECT_EQ(r.transactionType, "SALE");
    EXPECT_EQ(r.transactionResult, "00");
    EXPECT_EQ(r.refusalText, "APPROVATA");
    EXPECT_EQ(r.cardType, cardType);
    EXPECT_EQ(r.stan, "000123");
    EXPECT_EQ(r.pan, kMaskedPan);
    EXPECT_EQ(r.authorizationCode, "A1B2C3");
    EXPECT_EQ(r.operationNumber, "0042");
    EXPECT_EQ(r.transactionDate, "20250305140709");

    // Each receipt line is sent wrapped as =\"/(...) between "=o" and "=c". The 1250 cents print
    // as "12,50", and the refusal text appears twice.
    RecordingSender sender;
    EXPECT_EQ(StampaEsitoPOS(r, sender), 0);
    std::vector<std::string> printed = {"=o",
                                        "=\"/(* ACQUISTO CON POS *)",
                                        "=\"/(COMANDO : PAGA)",
                                        "=\"/(KODescription : APPROVATA)",
                                        "=\"/(TerminalId : 12345678)",
                                        "=\"/(AcquirerId : 00000001)",
                                        "=\"/(TransactionType : SALE)",
                                        "=\"/(TransactionResult : 00)",
                                        "=\"/(KODescription : APPROVATA)",
                                        "=\"/(CardType : " + cardType + ")",
                                        "=\"/(STAN : 000123)",
                                        "=\"/( PAN : 411111******1111)",
                                        "=\"/(AuthorizationCode : A1B2C3)",
                                        "=\"/(OperationNumber : 0042)",
                                        "=\"/(DataTrs : 20250305140709)",
                                        "=\"/(IMPORTO EUR           12,50)",
                                        "=\"/(-----COPIA------.CLIENTE-----)"};
    if (cardType == "2") {
        printed.push_back("=\"/(C/M  SIGNATURE      FIRMA)");
        printed.push_back("=\"/(------------------------------)");
    }
    printed.push_back("=c");
    EXPECT_EQ(sender.sent, printed);

    // Unlike the printed receipt, the payment block shows the amount as raw cents, "IMPORTO EUR
    // 1250", and holds 19 lines.
    const std::vector<std::string> block = PaymentBlockLines(r);
    ASSERT_EQ(block.size(), 19u);
    EXPECT_EQ(block[4], "IMPORTO EUR 1250");
    EXPECT_EQ(block[5], "DATA  : 20250305140709");
    EXPECT_EQ(block[15], " PAN : 411111******1111");

    // The log file name is built from the clock stamp and the terminal id, and exactly one log
    // file is written per payment.
    ASSERT_EQ(LogFiles(), QStringList{"POSDATA-20250305140709-12345678.txt"});
    const QString logPath =
        dir.filePath(QString(kLogFolder) + "/POSDATA-20250305140709-12345678.txt");
    // The log holds the service's XML reply followed by CRLF, with the card number replaced by its
    // masked form.
    paysim::PaymentOutcome shown = o;
    shown.pan = kMaskedPan;
    EXPECT_EQ(ReadFile(logPath), paysim::PosDataXml(shown) + "\r\n");
    namespace fs = std::filesystem;
    // The log file is readable and writable by its owner only, and the log folder is fully
    // accessible to its owner only.
    EXPECT_EQ(fs::status(logPath.toStdString()).permissions(),
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(dir.filePath(kLogFolder).toStdString()).permissions(),
              fs::perms::owner_all);
}

INSTANTIATE_TEST_SUITE_P(CardTypes, ApprovedPaymentTest, ::testing::Values("1", "2"));

TEST_F(PaymentStepTest, RefusedAndUnreachablePaymentsPrintTheRefusedForm) {
    PaymentOutcome o;
    o.transactionResult = "05";
    o.koDescription = "CARTA RIFIUTATA";
    service.setOutcome(o);
    ASSERT_EQ(Run("PAGA,V1250,P0;\r\n"), -202);
    RecordingSender refused;
    StampaEsitoPOS(state.record, refused);
    // The refused form lists ESITO and the two error-description lines, then stops after
    // TerminalId without any card lines.
    EXPECT_EQ(refused.sent,
              (std::vector<std::string>{
                  "=o", "=\"/(* ACQUISTO CON POS *)", "=\"/(COMANDO : PAGA)", "=\"/(ESITO : 05)",
                  "=\"/(DESCR. ERR       : )", "=\"/(DESCR. ERR AGGI. : )",
                  "=\"/(KODescription : CARTA RIFIUTATA)", "=\"/(TerminalId : 12345678)", "=c"}));

    // The same state is reused. An unreachable service leaves ESITO empty and puts the connection
    // error in the first error line, at index 4 after "=o", the header, COMANDO and ESITO.
    service.close();
    ASSERT_EQ(Run("PAGA,V1250,P0;\r\n"), -203);
    RecordingSender down;
    StampaEsitoPOS(state.record, down);
    EXPECT_EQ(down.sent[3], "=\"/(ESITO : )");
    EXPECT_EQ(down.sent[4],
              "=\"/(DESCR. ERR       : A connection with the server could not be established)");
}

TEST_F(PaymentStepTest, ShutDownDuringAPendingPaymentEndsItAsTimedOut) {
    PaymentOutcome o;
    o.kind = PaymentOutcome::Kind::NoAnswer;
    service.setOutcome(o);
    bool asked = false;
    // The service never answers. The abort is scheduled 20 ms after the request arrives, so it
    // lands while the step is still waiting. The step ends as timed out (-200), with no log and no
    // message box.
    service.onRequest = [&](const paysim::RecordedRequest&) {
        asked = true;
        QTimer::singleShot(20, [this] { pump.raiseAbort(); });
    };
    EXPECT_EQ(Run("PAGA,V1250,P0;\r\n"), -200);
    EXPECT_TRUE(asked);
    EXPECT_EQ(state.record.errorText, "Timed out.");
    EXPECT_EQ(state.record.command, "PAGA");
    EXPECT_TRUE(LogFiles().empty());
    EXPECT_TRUE(messages.boxes.empty());
}

// A payment service gone wrong: it answers the request with a header and then a body that
// does not end, written as fast as the driver reads, up to `limit` bytes.
class StreamingService {
public:
    // For each connection the request is gathered until the blank line that ends its headers; only
    // then is the header written. Each bytesWritten calls more(), so the body is paced by how fast
    // the driver reads.
    StreamingService(QByteArray header, qint64 limit) : header_(std::move(header)), limit_(limit) {
        EXPECT_TRUE(server_.listen(QHostAddress::LocalHost, 0));
        // started_ is a single flag shared by all connections, so the header is written only once
        // per service.
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection()) {
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    request_ += s->readAll();
                    if (!started_ && request_.contains("\r\n\r\n")) {
                        started_ = true;
                        s->write(header_);
                    }
                });
                QObject::connect(s, &QTcpSocket::bytesWritten, s, [this, s] { more(s); });
                QObject::connect(s, &QTcpSocket::disconnected, s, [this] { closedByPeer = true; });
            }
        });
    }
    std::string address() const {
        // kServicePath is appended so the driver's own path and segments follow the test server's
        // port.
        return "http://127.0.0.1:" + std::to_string(server_.serverPort()) + paysim::kServicePath;
    }
    qint64 sent = 0;
    bool closedByPeer = false;

private:
    void more(QTcpSocket* s) {
        // A new 256 KiB chunk is written only once the previous one has fully left the buffer. As
        // a result, sent never runs more than one chunk ahead of what the socket has accepted.
        if (sent >= limit_ || s->bytesToWrite() > 0) return;
        const QByteArray chunk(256 * 1024, ' ');
        s->write(chunk);
        sent += chunk.size();
    }

    QTcpServer server_;
    QByteArray header_, request_;
    const qint64 limit_;
    bool started_ = false;
};

// The reply is limited while it is read: a body past the limit is cut off as it arrives, the
// step fails as for a service error, and the log and the payment receipt say why.
TEST_F(PaymentStepTest, ReplyPastTheSizeLimitIsCutOffWhileItArrives) {
    // 512 MiB, or 2048 chunks, far more than the driver may read. The rows cover a close-delimited
    // body, an announced length and an error status.
    const qint64 endless = 512LL * 1024 * 1024;
    const struct Row {
        const char* name;
        QByteArray header;
    } rows[] = {
        {"no length, ends when the connection closes",
         "HTTP/1.1 200 OK\r\nContent-Type: application/xml\r\nConnection: close\r\n\r\n"},
        {"a length of 512 MB announced",
         "HTTP/1.1 200 OK\r\nContent-Type: application/xml\r\nContent-Length: " +
             QByteArray::number(endless) + "\r\n\r\n"},
        {"an error status",
         "HTTP/1.1 500 Internal Server Error\r\nContent-Type: application/xml\r\n\r\n"},
    };
    // Each row gets a fresh server. The events are cleared so that each row can expect exactly one
    // event, while the boxes must stay empty across all rows.
    for (const Row& r : rows) {
        StreamingService hostile(r.header, endless);
        settings.serviceAddress = hostile.address();
        messages.events.clear();
        EXPECT_EQ(Run("PAGA,V1250,P0;\r\n"), kPaymentServiceError) << r.name;
        // sent below endless shows the driver stopped reading early; sent at least
        // kMaxDecodedReply shows it read up to the limit before cutting off.
        EXPECT_LT(hostile.sent, endless) << r.name << ": the body was read to its end";
        EXPECT_GE(hostile.sent, static_cast<qint64>(kMaxDecodedReply)) << r.name;
        EXPECT_EQ(state.record.errorText, kTooLargeText) << r.name;
        EXPECT_EQ(state.record.transactionResult, "KO") << r.name;
        ASSERT_EQ(messages.events.size(), 1u) << r.name;
        EXPECT_EQ(messages.events[0].kind, "payment");
        EXPECT_NE(messages.events[0].text.find("reply is larger than 4194304 bytes"),
                  std::string::npos)
            << messages.events[0].text;
        EXPECT_TRUE(messages.boxes.empty()) << r.name;
        EXPECT_TRUE(LogFiles().empty()) << r.name << ": nothing of it is logged";
    }
    RecordingSender receipt;
    StampaEsitoPOS(state.record, receipt);
    // This receipt uses the record left by the last row; the size error appears in the first
    // error-description line.
    EXPECT_EQ(receipt.sent[4], "=\"/(DESCR. ERR       : Reply larger than 4 MB)");
}

// Up to the limit a reply is a reply: padding that brings it to the limit exactly changes
// nothing, one byte more makes it no reply.
TEST_F(PaymentStepTest, ReplyAtTheSizeLimitIsReadWhole) {
    const std::string xml = paysim::PosDataXml(PaymentOutcome{});
    const std::string open = "<!--", close = "-->";
    const struct Row {
        const char* name;
        std::size_t size;
        std::int16_t code;
    } rows[] = {
        {"exactly the limit", kMaxDecodedReply, kPaymentOk},
        {"one byte over", kMaxDecodedReply + 1, kPaymentServiceError},
    };
    for (const Row& r : rows) {
        PaymentOutcome o;
        o.kind = PaymentOutcome::Kind::RawBody;
        o.body =
            xml + open + std::string(r.size - xml.size() - open.size() - close.size(), 'p') + close;
        ASSERT_EQ(o.body.size(), r.size);
        service.setOutcome(o);
        EXPECT_EQ(Run("PAGA,V1250,P0;\r\n"), r.code) << r.name;
    }
}

TEST_F(PaymentStepTest, EveryStepStartsFromAnEmptyRecord) {
    ASSERT_EQ(Run("PAGA,V1250,P0;\r\n"), 0);
    ASSERT_EQ(state.record.transactionResult, "00");
    // The second file has no payment line, yet the record from the approved first step is still
    // cleared.
    ASSERT_EQ(Run("SALE,N1,P100;\r\n"), 0);
    EXPECT_FALSE(state.requested());
    EXPECT_EQ(state.record.transactionResult, "");
    EXPECT_EQ(state.record.pan, "");
}

TEST_F(PaymentStepTest, MissingCommandFileIsNamedAndNoPaymentIsMade) {
    // A missing command file returns 0, shows one box naming the error, and contacts no service.
    EXPECT_EQ(EseguiPagamento(dataFolder + "/SR_DATI.004", state, Services()), 0);
    EXPECT_EQ(messages.boxes,
              std::vector<std::string>{"ERRORE-CHIAMATA-POS = File not found - 53 - 0."});
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(PaymentStepTest, LogOffWritesNoLog) {
    settings.logPayments = false;
    ASSERT_EQ(Run("PAGA,V1250,P0;\r\n"), 0);
    // With logging off, not even the log folder is created.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(kLogFolder)));
}

TEST_F(PaymentStepTest, ALogThatCannotBeWrittenKeepsTheCodeReached) {
    // The data folder is a file: the log folder cannot be made.
    const QString notAFolder = dir.filePath("plain-file");
    QFile f(notAFolder);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // The data folder is now a plain file, so the log folder cannot be made. The step keeps its
    // code 0 and the approved result, and only a box reports the failure.
    dataFolder = QFile::encodeName(notAFolder).toStdString();
    EXPECT_EQ(Run("PAGA,V1250,P0;\r\n"), 0);
    EXPECT_EQ(messages.boxes,
              std::vector<std::string>{"ERRORE-CHIAMATA-POS = Path not found - 76 - 0."});
    EXPECT_EQ(state.record.transactionResult, "00");
}

TEST_F(PaymentStepTest, TheLogReplacesAFileOfItsNameAndNeverWritesThroughALink) {
    ASSERT_TRUE(QDir(dir.path()).mkdir(kLogFolder));
    const QString outside = dir.filePath("outside.txt");
    {
        QFile f(outside);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("untouched");
    }
    const QString logPath =
        dir.filePath(QString(kLogFolder) + "/POSDATA-20250305140709-12345678.txt");
    // A symbolic link is placed at the exact log path, pointing outside the log folder. After the
    // run the outside file is unchanged and the log path holds a regular file with the reply.
    ASSERT_TRUE(QFile::link(outside, logPath));

    ASSERT_EQ(Run("PAGA,V1250,P0;\r\n"), 0);
    EXPECT_EQ(ReadFile(outside), "untouched");
    EXPECT_FALSE(QFileInfo(logPath).isSymLink());
    EXPECT_EQ(ReadFile(logPath), paysim::PosDataXml(PaymentOutcome{}) + "\r\n");
}

TEST_F(PaymentStepTest, TheServiceExecutableAnswersTheDriver) {
    QProcess sim;
    // The built simulator listens on a free port and answers with result "05". KALMAR1_BINARY_DIR
    // names the build folder.
    sim.start(QStringLiteral(KALMAR1_BINARY_DIR "/tools/paysim/kalmar1-paysim"),
              {"--port", "0", "--result", "05"});
    ASSERT_TRUE(sim.waitForStarted(5000));
    ASSERT_TRUE(sim.waitForReadyRead(5000));
    const QString line = QString::fromLatin1(sim.readLine()).trimmed();
    ASSERT_TRUE(line.startsWith("listening on 127.0.0.1:")) << line.toStdString();
    // mid(13) drops "listening on ", leaving address and port.
    settings.serviceAddress = "http://" + line.mid(13).toStdString() + paysim::kServicePath;

    // The result "05" set on the command line arrives as a refusal, -202.
    EXPECT_EQ(Run("PAGA,V990,P0;\r\n"), -202);
    EXPECT_EQ(state.record.outcome, "05");
    sim.kill();
    sim.waitForFinished(5000);
}

}  // namespace
}  // namespace kalmar1::payment
