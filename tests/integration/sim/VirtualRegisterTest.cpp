// The virtual register over real loopback TCP: frame checks, ACK and answer, duplicate
// protection, every fault kind, refused connections, and the command line.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>

#include "platform/Clock.h"
#include "platform/EventPump.h"
#include "protocol/Frames.h"
#include "protocol/StatusFields.h"
#include "tools/sim/VirtualRegister.h"

namespace kalmar1::sim {
namespace {

using protocol::ACK;
using protocol::ETX;
using protocol::NAK;
using protocol::STX;

// Used by Client's waits when a test does not pass its own bound; a wait that runs out makes the
// test assertion fail instead of hanging.
constexpr int kWaitMs = 3000;  // bound of every wait for something that must come

// Returns the frame bytes for a command with the given sequence letter; the result of BuildFrame
// is dereferenced without a check, so only commands it accepts belong here. `dieBold` picks the
// checksum digit order tested in DieBoldRegisterReadsAndWritesChecksumsLowDigitFirst.
std::string Frame(std::string_view command, char letter, bool dieBold = false) {
    return *protocol::BuildFrame(command, letter, dieBold);
}

// A bare driver-side socket: sends bytes, collects what comes back.
class Client {
public:
    explicit Client(platform::EventPump& pump) : pump_(pump) {
        // Each readyRead appends everything available to `received` and counts the read, so bytes
        // pile up across reads until a test clears `received` itself.
        QObject::connect(&socket_, &QTcpSocket::readyRead, [this] {
            const QByteArray b = socket_.readAll();
            received.append(b.constData(), static_cast<std::size_t>(b.size()));
            ++reads;
        });
    }
    // The wait ends on either a connected or an unconnected socket, so a refused connection
    // returns false at once instead of after kWaitMs; true only when actually connected.
    bool connectTo(quint16 port) {
        socket_.connectToHost("127.0.0.1", port);
        return pump_.waitUntil(
                   [this] {
                       return socket_.state() == QAbstractSocket::ConnectedState ||
                              socket_.state() == QAbstractSocket::UnconnectedState;
                   },
                   kWaitMs) &&
               socket_.state() == QAbstractSocket::ConnectedState;
    }
    void send(const std::string& bytes) {
        socket_.write(bytes.data(), static_cast<qint64>(bytes.size()));
        // Flushing pushes the bytes out now rather than on the next turn of the event loop.
        socket_.flush();
    }
    // Waits until `n` bytes or a whole answer frame have arrived.
    bool waitBytes(std::size_t n, int ms = kWaitMs) {
        // Counts every byte in `received`, including leftovers from earlier, so callers clear it
        // first when they expect a fresh reply.
        return pump_.waitUntil([&] { return received.size() >= n; }, ms);
    }
    bool waitAnswer(int ms = kWaitMs) {
        // Any ETX in `received` ends the wait, so a lone ACK or NAK does not count as an answer.
        return pump_.waitUntil([&] { return received.find(ETX) != std::string::npos; }, ms);
    }
    // Sends a frame and returns the payload of the answer frame (empty if none came).
    std::string exchange(const std::string& command, char letter) {
        // Cleared so that the ETX check and the parse see only this exchange's reply.
        received.clear();
        send(Frame(command, letter));
        if (!waitAnswer()) return {};
        // Parsed in the normal digit order (false); a missing frame and a frame with a wrong
        // checksum both yield an empty string, just like an empty payload.
        const auto a = protocol::ParseAnswerFrame(received, false);
        return a && a->checksumValid ? a->payload : std::string();
    }
    bool disconnected() const { return socket_.state() == QAbstractSocket::UnconnectedState; }
    QAbstractSocket::SocketError error() const { return socket_.error(); }
    void abort() { socket_.abort(); }

    std::string received;
    int reads = 0;

private:
    platform::EventPump& pump_;
    QTcpSocket socket_;
};

class WireTest : public ::testing::Test {
protected:
    // QCoreApplication keeps argc and argv by reference, hence the statics; the application is
    // created once and reused by every test in the process.
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "sim_wire_test";
        static char* argv[] = {name, nullptr};
        if (QCoreApplication::instance() == nullptr) new QCoreApplication(argc, argv);
    }
    // Every test gets a fresh register on a port it chooses itself (asserted non-zero) and one
    // connected client.
    void start(SimOptions o = {}) {
        reg = std::make_unique<VirtualRegister>(o);
        ASSERT_TRUE(reg->listen());
        ASSERT_NE(reg->port(), 0);
        client = std::make_unique<Client>(pump);
        ASSERT_TRUE(client->connectTo(reg->port()));
    }
    // True if nothing arrives within `ms`; because it checks for any byte in `received`, callers
    // clear it before asking.
    bool quietFor(int ms) {
        return !pump.waitUntil([&] { return !client->received.empty(); }, ms);
    }
    platform::Clock clock;
    platform::EventPump pump{clock};
    std::unique_ptr<VirtualRegister> reg;
    std::unique_ptr<Client> client;
};

// A single waitAnswer suffices: the ACK is the first byte and the answer frame follows in the same
// buffer.
TEST_F(WireTest, GoodFrameGetsAckAndAnswerInOneWrite) {
    start();
    client->send(Frame("<</?s", 'B'));
    ASSERT_TRUE(client->waitAnswer());
    ASSERT_EQ(client->received[0], ACK);
    EXPECT_EQ(protocol::ClassifyReply(client->received), protocol::ReplyKind::AnswerFrame);
    const auto a = protocol::ParseAnswerFrame(client->received, false);
    ASSERT_TRUE(a);
    EXPECT_TRUE(a->checksumValid);
    EXPECT_EQ(a->letter, 'B');
    EXPECT_EQ(a->payload.substr(0, 9), "s000000R0");
}

// With the split, the first wait stops on one byte, which must be the ACK alone; the answer frame
// comes only after the 150 ms of processing.
TEST_F(WireTest, SplitModeSendsTheAckFirstAndTheAnswerAfterTheProcessingTime) {
    SimOptions o;
    o.splitAckAndAnswer = true;
    o.processingMs = 150;
    start(o);
    client->send(Frame("=R1/$10", 'B'));
    ASSERT_TRUE(client->waitBytes(1));
    EXPECT_EQ(client->received, std::string(1, ACK));
    ASSERT_TRUE(client->waitAnswer());
    const auto a = protocol::ParseAnswerFrame(client->received, false);
    ASSERT_TRUE(a && a->checksumValid);
    EXPECT_EQ(a->payload, "O 0000030B");
}

TEST_F(WireTest, DieBoldRegisterReadsAndWritesChecksumsLowDigitFirst) {
    SimOptions o;
    o.dieBold = true;
    start(o);
    client->send(Frame("<</?1", 'C', true));
    ASSERT_TRUE(client->waitAnswer());
    const auto a = protocol::ParseAnswerFrame(client->received, true);
    ASSERT_TRUE(a);
    EXPECT_TRUE(a->checksumValid);
    EXPECT_EQ(a->payload, "1+000000000000C");
    client->received.clear();
    // The two characters before the final byte are the checksum digits; if they are equal,
    // swapping their order changes nothing and the register must accept the frame.
    client->send(Frame("<</?1", 'D', false));  // the other digit order, unless symmetric
    ASSERT_TRUE(client->waitBytes(1));
    const std::string normal = Frame("<</?1", 'D', false);
    const bool symmetric = normal[normal.size() - 3] == normal[normal.size() - 2];
    EXPECT_EQ(client->received[0], symmetric ? ACK : NAK);
}

TEST_F(WireTest, BadFramesAreRefusedWithNakAndExecuteNothing) {
    start();
    std::string badSum = Frame("=R1/$10", 'B');
    // Flips one checksum digit between '0' and '1', so it always differs from the right value.
    badSum[badSum.size() - 2] = badSum[badSum.size() - 2] == '0' ? '1' : '0';
    std::string badLength = Frame("=R1/$10", 'B');
    // Overwrites the byte at index 5, which this case names the length.
    badLength[5] = '9';
    // Dropping the first byte removes the STX.
    const std::string noStx = Frame("=R1/$10", 'B').substr(1);
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"wrong checksum", badSum},
        {"wrong length", badLength},
        {"STX lost", noStx},
    };
    for (const auto& c : cases) {
        client->received.clear();
        client->send(c.bytes);
        ASSERT_TRUE(client->waitBytes(1)) << c.name;
        EXPECT_EQ(client->received, std::string(1, NAK)) << c.name;
    }
    // A frame cut short by the start of the next one: NAK for it, the next one is served.
    client->received.clear();
    // The first five bytes of one frame followed by a whole frame: NAK for the stub, ACK for the
    // second, and only the second command is journaled.
    client->send(Frame("=R1/$10", 'B').substr(0, 5) + Frame("<</?s", 'C'));
    ASSERT_TRUE(client->waitAnswer());
    EXPECT_EQ(client->received.substr(0, 2), std::string({NAK, ACK}));
    EXPECT_TRUE(reg->journal() == std::vector<std::string>{"<</?s"});
}

// The same letter twice makes the second send a retransmission: the stored answer is sent again,
// the journal holds one entry and the total stays at 1000 cents; the new letter C executes, giving
// 2000.
TEST_F(WireTest, RetransmissionIsAnsweredAgainWithoutPrintingTwice) {
    start();
    const std::string first = client->exchange("=R1/$10", 'B');
    const std::string again = client->exchange("=R1/$10", 'B');
    EXPECT_EQ(first, "O 0000030B");
    EXPECT_EQ(again, first);
    EXPECT_EQ(reg->journal().size(), 1u);
    EXPECT_EQ(reg->state().receiptTotalCents, 1000);
    // The sequence query tells the driver where to go on.
    client->exchange("=R1/$10", 'C');
    EXPECT_EQ(reg->state().receiptTotalCents, 2000);
    EXPECT_EQ(client->exchange("<</?u", 'A'), "uC");
}

// Nak(2) refuses the first two sends of "=T1"; the third runs, and the journal still lists each
// command once.
TEST_F(WireTest, NakTimesThenSuccessExecutesOnce) {
    start();
    reg->addFault(Fault::OnCommand("=T1").Nak(2));
    client->exchange("=R1/$10", 'B');
    for (int attempt = 0; attempt < 2; ++attempt) {
        client->received.clear();
        client->send(Frame("=T1", 'C'));
        ASSERT_TRUE(client->waitBytes(1));
        EXPECT_EQ(client->received, std::string(1, NAK)) << attempt;
    }
    EXPECT_EQ(client->exchange("=T1", 'C'), "O 0000000C");
    EXPECT_EQ(reg->state().dailyTotalCents, 1000);
    EXPECT_EQ(reg->journal(), (std::vector<std::string>{"=R1/$10", "=T1"}));
}

TEST_F(WireTest, SilenceAnswersNothingAndExecutesNothing) {
    start();
    reg->addFault(Fault::OnIndex(1).Silence());
    client->send(Frame("=R1/$10", 'B'));
    EXPECT_TRUE(quietFor(150));
    EXPECT_TRUE(reg->journal().empty());
    // The retransmission keeps command number 1, but the fault is spent.
    EXPECT_EQ(client->exchange("=R1/$10", 'B'), "O 0000030B");
}

// With the second argument set, "=R" matches the command "=R1/$10" here; the command runs after
// the ACK, and the retry with the same letter gets the answer without running again.
TEST_F(WireTest, AckWithoutAnswerExecutesAndProtectsAgainstTheRetry) {
    start();
    reg->addFault(Fault::OnCommand("=R", true).AckWithoutAnswer());
    client->send(Frame("=R1/$10", 'B'));
    ASSERT_TRUE(client->waitBytes(1));
    EXPECT_FALSE(client->waitAnswer(150));
    EXPECT_EQ(client->received, std::string(1, ACK));
    EXPECT_EQ(client->exchange("=R1/$10", 'B'), "O 0000030B");
    EXPECT_EQ(reg->journal().size(), 1u);
}

// Waiting for openConnections to drop to zero makes sure the register has let go of the old socket
// before a new client connects; closureCount 1 shows that only the second "=C10" ran.
TEST_F(WireTest, CloseConnectionDropsTheClientAndExecutesNothing) {
    start();
    reg->addFault(Fault::OnCommand("=C10").CloseConnection());
    client->send(Frame("=C10", 'B'));
    EXPECT_TRUE(pump.waitUntil([&] { return client->disconnected(); }, kWaitMs));
    EXPECT_TRUE(reg->journal().empty());
    EXPECT_TRUE(pump.waitUntil([&] { return reg->openConnections() == 0; }, kWaitMs));
    // A new connection is served.
    client = std::make_unique<Client>(pump);
    ASSERT_TRUE(client->connectTo(reg->port()));
    EXPECT_EQ(client->exchange("=C10", 'B'), "O 0000000B");
    EXPECT_EQ(reg->state().closureCount, 1);
}

// The driver-side NAK makes the register resend just the answer frame, starting with STX, and
// nothing runs twice.
TEST_F(WireTest, BadChecksumOnceIsRepairedByTheDriversNak) {
    start();
    reg->addFault(Fault::OnIndex(1).BadChecksumOnce());
    client->send(Frame("=R1/$10", 'B'));
    ASSERT_TRUE(client->waitAnswer());
    auto a = protocol::ParseAnswerFrame(client->received, false);
    ASSERT_TRUE(a);
    EXPECT_FALSE(a->checksumValid);
    EXPECT_EQ(a->payload, "O 0000030B");
    client->received.clear();
    client->send(std::string(1, NAK));
    ASSERT_TRUE(client->waitAnswer());
    EXPECT_EQ(client->received[0], STX);  // the answer alone, no second ACK
    a = protocol::ParseAnswerFrame(client->received, false);
    ASSERT_TRUE(a);
    EXPECT_TRUE(a->checksumValid);
    EXPECT_EQ(reg->journal().size(), 1u);
}

// After the error answer, a status query on the same connection still reports error 60.
TEST_F(WireTest, ErrorAnswerExecutesNothingAndShowsInTheStatus) {
    start();
    reg->addFault(Fault::OnCommand("=R1/$10").ErrorAnswer(60));
    client->send(Frame("=R1/$10", 'B'));
    ASSERT_TRUE(client->waitAnswer());
    const auto e = protocol::ParseAnswerFrame(client->received, false);
    ASSERT_TRUE(e && e->checksumValid);
    const auto fields = protocol::ReadStatusFields(e->payload);
    EXPECT_EQ(fields.kind, protocol::StatusFields::Kind::Error);
    EXPECT_EQ(fields.errorNumber, 60);
    EXPECT_TRUE(reg->journal().empty());
    EXPECT_EQ(protocol::ReadStatusFields(client->exchange("<</?s", 'C')).errorNumber, 60);

    // Index 3 is the third command on this connection: "=R1/$10" (B), "<</?s" (C), then this one
    // (D).
    reg->addFault(Fault::OnIndex(3).ErrorAnswer(104));
    client->received.clear();
    client->send(Frame("=R1/$10", 'D'));
    ASSERT_TRUE(client->waitAnswer());
    EXPECT_EQ(
        protocol::ReadStatusFields(protocol::ParseAnswerFrame(client->received, false)->payload)
            .errorNumber,
        104);
    client->received.clear();
    // Without a second argument to ErrorAnswer, no notice follows the error answer.
    EXPECT_TRUE(quietFor(200));
}

TEST_F(WireTest, CompletionNoticeFollowsTheErrorAnswer) {
    start();
    // The second argument makes a completion notice follow the error answer; after clearing, the
    // next ETX belongs to that notice.
    reg->addFault(Fault::OnCommand("=R1/$10").ErrorAnswer(60, 100));
    client->send(Frame("=R1/$10", 'B'));
    ASSERT_TRUE(client->waitAnswer());
    client->received.clear();
    ASSERT_TRUE(client->waitAnswer());
    const auto notice = protocol::ParseAnswerFrame(client->received, false);
    ASSERT_TRUE(notice && notice->checksumValid);
    EXPECT_EQ(notice->payload, "O 0000000B");
}

// With a delay of 200 ms, nothing has come after 100 ms; when the reply arrives, the ACK still
// comes first.
TEST_F(WireTest, DelayHoldsBackAckAndAnswer) {
    start();
    reg->addFault(Fault::OnCommand("<</?s").Delay(200));
    client->send(Frame("<</?s", 'B'));
    EXPECT_TRUE(quietFor(100));
    ASSERT_TRUE(client->waitAnswer());
    EXPECT_EQ(client->received[0], ACK);
}

// The first answer carries pending digit 1 and the notice carries 0; the closure is counted once.
TEST_F(WireTest, PendingAnswerThenCompletionNotice) {
    start();
    reg->addFault(Fault::OnCommand("=C10").Pending(100));
    client->send(Frame("=C10", 'B'));
    ASSERT_TRUE(client->waitAnswer());
    const auto first = protocol::ParseAnswerFrame(client->received, false);
    ASSERT_TRUE(first && first->checksumValid);
    EXPECT_EQ(protocol::ReadStatusFields(first->payload).pendingDigit, 1);
    client->received.clear();
    ASSERT_TRUE(client->waitAnswer());
    const auto notice = protocol::ParseAnswerFrame(client->received, false);
    ASSERT_TRUE(notice && notice->checksumValid);
    EXPECT_EQ(protocol::ReadStatusFields(notice->payload).pendingDigit, 0);
    EXPECT_EQ(reg->state().closureCount, 1);
}

// "=R" takes 100 ms, and the query sent in the same write is queued behind it, so the answers come
// in order B then C.
TEST_F(WireTest, FramesArrivingDuringProcessingWaitTheirTurn) {
    SimOptions o;
    o.processingMsByPrefix["=R"] = 100;
    start(o);
    client->send(Frame("=R1/$10", 'B') + Frame("<</?s", 'C'));
    ASSERT_TRUE(pump.waitUntil(
        [&] { return std::count(client->received.begin(), client->received.end(), ETX) == 2; },
        kWaitMs));
    // The offset just past the first ETX is where the second answer frame starts.
    const auto second = client->received.find(ETX) + 1;
    EXPECT_EQ(protocol::ParseAnswerFrame(client->received, false)->letter, 'B');
    EXPECT_EQ(protocol::ParseAnswerFrame(client->received.substr(second), false)->letter, 'C');
}

// The refused client's connectTo returns false as soon as the socket falls back to unconnected,
// and the error tells a refusal from a timeout.
TEST_F(WireTest, RefusedConnectionsThenServedAgain) {
    start();
    client->abort();
    reg->setRefuseConnections(true);
    Client refused(pump);
    EXPECT_FALSE(refused.connectTo(reg->port()));
    EXPECT_EQ(refused.error(), QAbstractSocket::ConnectionRefusedError);
    reg->setRefuseConnections(false);
    Client served(pump);
    ASSERT_TRUE(served.connectTo(reg->port()));
    EXPECT_EQ(served.exchange("<</?7", 'B'), "7+000000000000B");
}

TEST_F(WireTest, TestReceiptOverTheWireLeavesItsPaperAndTotals) {
    start();
    // A fixed clock keeps the printed date and time the same from run to run.
    reg->setClock([] { return QDateTime(QDate(2026, 12, 5), QTime(11, 46, 20)); });
    char letter = 'A';
    for (const char* c :
         {">U/$1/", "=K", "=R1/$10", "=R2/$20/*2", "=s", "=R1/$10", "=s", "=R2/$20/*2", "=T1"}) {
        // Letters advance from 'A', so the first command goes out with whatever letter follows
        // 'A'.
        letter = protocol::NextSequenceLetter(letter);
        EXPECT_EQ(client->exchange(c, letter).substr(0, 1), "O") << c;
    }
    // 10000 cents is the 100,00 that the paper roll must show as the overall total.
    EXPECT_EQ(reg->state().dailyTotalCents, 10000);
    const std::string roll = reg->paperRoll();
    EXPECT_NE(roll.find("TOTALE COMPLESSIVO                100,00\n"), std::string::npos) << roll;
    EXPECT_NE(roll.find("DOC.N. 0001-0001"), std::string::npos) << roll;
}

TEST_F(WireTest, CommandLineServesFaultsJournalAndPaper) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString journal = dir.filePath("journal.txt");
    const QString paper = dir.filePath("paper.txt");
    QProcess sim;
    // Port 0 lets the process pick a free port, which it announces on its first line of output.
    sim.start(KALMAR1_BINARY_DIR "/tools/sim/kalmar1-sim",
              {"--port", "0", "--model", "V6", "--fault", "nak@#2", "--journal", journal, "--paper",
               paper});
    // Startup of the separate process gets up to 10 s.
    ASSERT_TRUE(pump.waitUntil([&] { return sim.canReadLine(); }, 10000));
    const QString line = QString::fromUtf8(sim.readLine()).trimmed();
    ASSERT_TRUE(line.startsWith("listening on 127.0.0.1:")) << line.toStdString();
    const auto port = static_cast<quint16>(line.section(':', 1).toUInt());

    Client c(pump);
    ASSERT_TRUE(c.connectTo(port));
    EXPECT_EQ(c.exchange("<</?m", 'B'), "m 96MV6013579B");
    c.received.clear();
    c.send(Frame("=R1/$10", 'C'));
    ASSERT_TRUE(c.waitBytes(1));
    // With "nak@#2", the second command is refused once; resending it with the same letter runs
    // it, and the refused attempt never reaches the journal.
    EXPECT_EQ(c.received, std::string(1, NAK));
    EXPECT_EQ(c.exchange("=R1/$10", 'C'), "O 0000030C");
    EXPECT_EQ(c.exchange("=T1", 'D'), "O 0000000D");

    // The journal and paper files are read only after the process is gone.
    sim.kill();
    sim.waitForFinished(5000);
    QFile j(journal);
    ASSERT_TRUE(j.open(QIODevice::ReadOnly));
    EXPECT_EQ(j.readAll().toStdString(), "<</?m\n=R1/$10\n=T1\n");
    QFile p(paper);
    ASSERT_TRUE(p.open(QIODevice::ReadOnly));
    EXPECT_TRUE(p.readAll().contains("CONTANTI                           10,00"));
}

TEST_F(WireTest, CommandLineRefusesBadArguments) {
    // Each bad argument alone must make the process exit with code 2 and write something to
    // standard error.
    for (const QStringList& args :
         {QStringList{"--fault", "explode@#1"}, QStringList{"--model", "LONG"},
          QStringList{"--port", "99999"}}) {
        QProcess sim;
        sim.start(KALMAR1_BINARY_DIR "/tools/sim/kalmar1-sim", args);
        ASSERT_TRUE(sim.waitForFinished(10000)) << args.join(' ').toStdString();
        EXPECT_EQ(sim.exitCode(), 2) << args.join(' ').toStdString();
        EXPECT_FALSE(sim.readAllStandardError().isEmpty());
    }
}

}  // namespace
}  // namespace kalmar1::sim
