// The command exchange against the virtual register: replies whole and in pieces, refusals,
// silence, damaged answers, error answers with and without completion, and the failures the
// exchange repairs by reconnecting.

#include <sys/socket.h>

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include "tests/integration/ecrlink/LinkRig.h"

namespace kalmar1::ecrlink::testing {
namespace {

const std::string kStatusQuery = "<</?s";
// The status answer of a fresh register: no error, no document, key in REG, document 0.
const std::string kFreshStatus = "s000000R00000";

class ExchangeTest : public ::testing::Test {};

TEST_F(ExchangeTest, AckAndAnswerJoinedOrSplit) {
    struct Case {
        const char* name;
        bool split;
        int processingMs;
        int replyLines;  // waits that ended on a complete reply
        std::string rawReply;
    };
    const std::string frame = *BuildFrame(kFreshStatus, 'A', false);
    const Case cases[] = {
        {"one write", false, 0, 1, std::string(1, ACK) + frame},
        // The answer follows the ACK 20 ms later, well inside the 600 ms reply wait.
        {"two writes", true, 100, 2, frame},
    };
    for (const auto& c : cases) {
        sim::SimOptions o;
        o.splitAckAndAnswer = c.split;
        o.processingMs = c.processingMs;
        Rig rig(o, 0.2);
        rig.settings.trace = true;
        ASSERT_TRUE(rig.connect()) << c.name;
        ASSERT_TRUE(rig.link.trace().open());
        const ExchangeResult r = rig.send(kStatusQuery);
        EXPECT_EQ(r.kind, Reply::Answered) << c.name;
        EXPECT_EQ(r.payload, kFreshStatus + "A") << c.name;
        EXPECT_EQ(r.status.kind, protocol::StatusFields::Kind::Status) << c.name;
        EXPECT_EQ(r.failedAttempts, 0) << c.name;
        EXPECT_EQ(rig.link.state().rawReply, c.rawReply) << c.name;
        EXPECT_EQ(rig.link.state().sequenceLetter, 'B') << c.name;
        EXPECT_EQ(rig.link.keyLetter(), "R");
        const auto lines = rig.traceLines();
        EXPECT_EQ(CountContaining(lines, " <----- "), c.replyLines) << c.name;
        EXPECT_EQ(CountContaining(lines, ":orn_retry:"), 0) << c.name;
    }
}

// The letter advances after the answer to a retransmission too: the next command must not be
// taken for a repeat of this one.
TEST_F(ExchangeTest, RefusedTwiceThenAnsweredAdvancesTheLetter) {
    Rig rig;
    rig.settings.trace = true;
    rig.reg->addFault(sim::Fault::OnIndex(1).Nak(2));
    ASSERT_TRUE(rig.connect());
    ASSERT_TRUE(rig.link.trace().open());
    EXPECT_EQ(rig.send(kStatusQuery).failedAttempts, 2);
    EXPECT_EQ(rig.link.state().sequenceLetter, 'B');
    EXPECT_EQ(rig.reg->journal(), std::vector<std::string>{kStatusQuery});
    const auto lines = rig.traceLines();
    EXPECT_EQ(CountContaining(lines, " -----> \x02"), 3);
    std::vector<std::string> retries;
    for (const auto& l : lines) {
        if (l.find(":orn_retry:") != std::string::npos) retries.push_back(l);
    }
    EXPECT_EQ(retries, (std::vector<std::string>{kStamp + " -> <</?s :orn_retry:--> -2",
                                                 kStamp + " -> <</?s :orn_retry:--> -2",
                                                 kStamp + " -> <</?s :orn_retry:--> 1"}));
}

TEST_F(ExchangeTest, SilenceGivesThreeWaitsOneRetryLineAndFailure) {
    Rig rig;
    rig.settings.trace = true;
    rig.settings.keepAlive = true;
    rig.reg->addFault(sim::Fault::OnIndex(1).Silence());
    ASSERT_TRUE(rig.connect());
    ASSERT_TRUE(rig.link.trace().open());
    rig.link.trace().setKeepAliveRun(true);
    const ExchangeResult r = rig.send(kStatusQuery);
    EXPECT_EQ(r.kind, Reply::NoAnswer);
    EXPECT_EQ(r.failedAttempts, 3);
    EXPECT_EQ(rig.reg->framesReceived(), 1);  // waited three times, never resent
    const auto lines = rig.traceLines();
    EXPECT_EQ(CountContaining(lines, ":orn_retry:"), 1);
    EXPECT_EQ(lines.back(), kStamp + " -> <</?s :orn_retry:--> 0");
    EXPECT_EQ(CountContaining(lines, ":orn_err:"), 0);  // the payload is empty
    EXPECT_EQ(rig.keepAliveLines().back(), kStamp + " <-  :orn_err:--> 0");
}

TEST_F(ExchangeTest, DamagedAnswerIsRefusedAndRepeatedWithoutUsingAnAttempt) {
    Rig rig;
    rig.settings.trace = true;
    rig.reg->addFault(sim::Fault::OnIndex(1).BadChecksumOnce());
    ASSERT_TRUE(rig.connect());
    ASSERT_TRUE(rig.link.trace().open());
    EXPECT_EQ(rig.send(kStatusQuery).kind, Reply::Answered);
    EXPECT_EQ(rig.link.state().sequenceLetter, 'B');
    const auto lines = rig.traceLines();
    EXPECT_EQ(CountContaining(lines, " -----> Nack"), 1);
    EXPECT_EQ(CountContaining(lines, ":orn_retry:"), 0);
}

TEST_F(ExchangeTest, DieBoldDigitsBothWays) {
    sim::SimOptions o;
    o.dieBold = true;
    Rig rig(o);
    ASSERT_TRUE(rig.connect());
    EXPECT_EQ(rig.send(kStatusQuery).kind, Reply::Answered);
    // The register checks the digit order: with the normal order every frame would be refused.
    rig.settings.dieBold = false;
    EXPECT_EQ(rig.send(kStatusQuery).kind, Reply::NoAnswer);
}

TEST_F(ExchangeTest, ErrorAnswersAndTheCompletionWait) {
    struct Case {
        const char* name;
        sim::Fault fault;
        Wait wait;
        Reply result;
        int registerError;
        std::vector<int> reported;
    };
    const Case cases[] = {
        {"paper out, completion notice",
         sim::Fault::OnIndex(1).ErrorAnswer(60, 500),
         Wait::Completion,
         Reply::AnsweredAfterCompletion,
         60,
         {60}},
        {"paper out, completion notice as an answer",
         sim::Fault::OnIndex(1).ErrorAnswer(60, 500),
         Wait::AnswerOnly,
         Reply::Answered,
         60,
         {60}},
        {"paper out, no notice",
         sim::Fault::OnIndex(1).ErrorAnswer(60),
         Wait::Completion,
         Reply::RegisterError,
         60,
         {60}},
        {"key error, no completion wait",
         sim::Fault::OnIndex(1).ErrorAnswer(42),
         Wait::Completion,
         Reply::RegisterError,
         42,
         {42}},
        {"pending digit, completion notice",
         sim::Fault::OnIndex(1).Pending(500),
         Wait::Completion,
         Reply::AnsweredAfterCompletion,
         0,
         {}},
    };
    for (const auto& c : cases) {
        Rig rig;
        rig.reg->addFault(c.fault);
        ASSERT_TRUE(rig.connect()) << c.name;
        const ExchangeResult r = rig.send("=K", c.wait);
        EXPECT_EQ(r.kind, c.result) << c.name;
        EXPECT_EQ(r.registerError, c.registerError) << c.name;
        EXPECT_EQ(rig.events.ecrErrors, c.reported) << c.name;
    }
}

TEST_F(ExchangeTest, SynchronisationAnswerIsNotReadForStatus) {
    Rig rig;
    ASSERT_TRUE(rig.connect());
    rig.link.setReceiptState(7);
    const ExchangeResult r = rig.send("<</?u", Wait::AnswerOnly);
    EXPECT_EQ(r.kind, Reply::Answered);
    EXPECT_EQ(r.status.kind, protocol::StatusFields::Kind::None);
    EXPECT_EQ(rig.link.receiptState(), 7);
    EXPECT_TRUE(rig.events.ecrErrors.empty());
}

TEST_F(ExchangeTest, TooLongCommandIsNeverSent) {
    Rig rig;
    rig.settings.trace = true;
    ASSERT_TRUE(rig.connect());
    ASSERT_TRUE(rig.link.trace().open());
    EXPECT_EQ(rig.send(std::string(90, 'x')).kind, Reply::NoAnswer);
    EXPECT_EQ(rig.send(kStatusQuery + std::string(84, 'x')).kind, Reply::Answered);  // 89
    EXPECT_EQ(rig.reg->framesReceived(), 1);
    EXPECT_EQ(CountContaining(rig.traceLines(), "Command too long: 90 characters, at most 89"), 1);
}

TEST_F(ExchangeTest, SendingWithoutAConnectionReconnectsAndSendsAgain) {
    Rig rig;
    rig.settings.trace = true;
    ASSERT_TRUE(rig.link.trace().open());
    EXPECT_EQ(rig.send(kStatusQuery).kind, Reply::Answered);
    EXPECT_EQ(rig.reg->journal(), std::vector<std::string>{kStatusQuery});
    EXPECT_EQ(rig.mutex.acquired, 1);
    EXPECT_EQ(CountContaining(rig.traceLines(), " <- Wrong protocol or connection state"), 1);
}

TEST_F(ExchangeTest, SendingWithoutAReachableRegisterIsATransportFailure) {
    Rig rig;
    rig.settings.remoteIp.clear();
    rig.settings.connectionTimeoutIndex = 0;  // 10 seconds, scaled
    EXPECT_EQ(rig.send(kStatusQuery).kind, Reply::TransportFailure);
    EXPECT_EQ(rig.reg->connectionsAccepted(), 0);
}

// A reset that reaches the socket after the last event-loop turn is found by the write of the
// command itself. It is a socket error like one found while waiting: traced and shown once, the
// connection closed, the waits end at once and nothing is sent again.
TEST_F(ExchangeTest, ResetFoundByTheWriteIsASocketError) {
    Rig rig;
    rig.settings.trace = true;
    QTcpServer peer;
    ASSERT_TRUE(peer.listen(QHostAddress::LocalHost, 0));
    int connections = 0;
    QObject::connect(&peer, &QTcpServer::newConnection, &peer, [&] { ++connections; });
    rig.settings.remotePort = peer.serverPort();
    ASSERT_TRUE(rig.connect());
    ASSERT_TRUE(rig.pump.waitUntil([&] { return peer.hasPendingConnections(); }, 5000));
    QTcpSocket* accepted = peer.nextPendingConnection();
    ASSERT_NE(accepted, nullptr);
    // A close with lingering off answers the link with a reset instead of a normal close.
    const linger off{1, 0};
    ASSERT_EQ(setsockopt(static_cast<int>(accepted->socketDescriptor()), SOL_SOCKET, SO_LINGER,
                         &off, sizeof off),
              0);
    accepted->abort();
    ASSERT_TRUE(rig.link.trace().open());
    const ExchangeResult r = rig.send(kStatusQuery);
    EXPECT_EQ(r.kind, Reply::NoAnswer);
    EXPECT_EQ(r.failedAttempts, 3);
    EXPECT_EQ(connections, 1);  // no reconnection
    EXPECT_EQ(rig.link.socketState(), 0);
    EXPECT_TRUE(rig.link.state().socketError);
    ASSERT_EQ(rig.messages.status.size(), 1u);
    EXPECT_EQ(rig.messages.status.back().rfind("WS_Error n.10054 - ", 0), 0u);
    const auto lines = rig.traceLines();
    EXPECT_EQ(CountContaining(lines, " -> WS_Error n.10054 - "), 1);
    EXPECT_EQ(CountContaining(lines, "could not send"), 0);
    EXPECT_EQ(lines.back(), kStamp + " -> <</?s :orn_retry:--> 0");
}

TEST_F(ExchangeTest, AbortEndsAWaitingExchange) {
    Rig rig;
    rig.reg->addFault(sim::Fault::OnIndex(1).AckWithoutAnswer());
    ASSERT_TRUE(rig.connect());
    QTimer::singleShot(5, [&] { rig.pump.raiseAbort(); });
    // Unscaled, the three waits would take 9 seconds; the test's own time-out bounds them.
    rig.clock.setTimeScale(1.0);
    EXPECT_EQ(rig.send(kStatusQuery).kind, Reply::NoAnswer);
    EXPECT_TRUE(rig.pump.aborted());
}

// The one test at full scale: a connection dropped by the register during the reply wait ends
// the wait at once, not at the 3000 ms reply time-out. Events are served only inside the
// link's waits, so a probe that counts the turns it finds the link already knowing of the
// close shows whether a wait went on after it: the turn that brings the close may count once,
// a wait kept until its time-out would count on every turn.
TEST_F(ExchangeTest, DroppedConnectionEndsTheWaitAtOnceFullScale) {
    Rig rig({}, 1.0);
    rig.settings.trace = true;
    rig.reg->addFault(sim::Fault::OnIndex(1).CloseConnection());
    ASSERT_TRUE(rig.connect());
    ASSERT_TRUE(rig.link.trace().open());
    int turnsAfterTheClose = 0;
    QTimer probe;
    probe.setInterval(10);
    QObject::connect(&probe, &QTimer::timeout, &probe, [&] {
        if (rig.link.state().socketError) ++turnsAfterTheClose;
    });
    probe.start();
    EXPECT_EQ(rig.send(kStatusQuery).kind, Reply::NoAnswer);
    probe.stop();
    EXPECT_LE(turnsAfterTheClose, 1);
    ASSERT_FALSE(rig.messages.status.empty());
    EXPECT_EQ(rig.messages.status.back().rfind("WS_Error n.10054 - ", 0), 0u);
    EXPECT_TRUE(rig.link.state().socketError);
    EXPECT_EQ(rig.link.socketState(), 0);
    EXPECT_EQ(rig.mutex.released, 1);  // closing released the data mutex
    EXPECT_EQ(CountContaining(rig.traceLines(), " -> WS_Error n.10054 - "), 1);
}

}  // namespace
}  // namespace kalmar1::ecrlink::testing
