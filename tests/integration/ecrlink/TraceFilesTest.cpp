// Trace files written by real exchanges with the virtual register, compared byte for byte
// under a fixed clock.

#include "tests/integration/ecrlink/LinkRig.h"

namespace kalmar1::ecrlink::testing {
namespace {

// Ends every line, the last too, with CR LF, the way the trace files are written.
std::string Join(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& l : lines) text += l + "\r\n";
    return text;
}

const std::string kAck(1, ACK);
const std::string kStatusAnswer = "s000000R00000";

TEST(TraceFiles, ShortExchange) {
    Rig rig;
    rig.settings.trace = true;
    ASSERT_TRUE(rig.link.trace().open());
    // The folder and file names come from the fixed local clock: month folder 202612, file stamp
    // 20261205_114620.
    EXPECT_EQ(rig.link.trace().path(),
              rig.dir.filePath("TRACE_202612/TRACE_20261205_114620.TXT").toStdString());
    ASSERT_TRUE(rig.connect());
    EXPECT_EQ(rig.send("<</?s").kind, Reply::Answered);
    EXPECT_TRUE(rig.link.CloseSocketConnection());
    rig.link.trace().close();
    // One line per step: connection, command, frame sent, raw reply (ACK then answer frame) and
    // the payload with its letter appended.
    EXPECT_EQ(rig.traceText(),
              Join({kStamp + " -> Connection OK", kStamp + " -> <</?s",
                    kStamp + " -----> " + *BuildFrame("<</?s", 'A', false),
                    kStamp + " <----- " + kAck + rig.answerFrame(kStatusAnswer, 'A'),
                    kStamp + " <- " + kStatusAnswer + "A"}));
    EXPECT_FALSE(QFile::exists(rig.keepAlivePath()));  // no keep-alive run
}

// The completion's answer goes to an open trace file even with the option turned off since;
// nothing else of the exchange does.
TEST(TraceFiles, OptionOffLeavesOnlyTheCompletionAnswer) {
    Rig rig;
    rig.settings.trace = true;
    ASSERT_TRUE(rig.link.trace().open());
    // The option is read per exchange, so switching it off after opening silences the exchange's
    // lines, all but one.
    rig.settings.trace = false;
    rig.reg->addFault(sim::Fault::OnIndex(1).Pending(500));
    ASSERT_TRUE(rig.connect());
    EXPECT_EQ(rig.send("=K").kind, Reply::AnsweredAfterCompletion);
    rig.link.trace().close();
    // The single line is the completion answer, the register's OK answer plus the letter.
    EXPECT_EQ(rig.traceText(), Join({kStamp + " <- " + rig.reg->core().okAnswer() + "A"}));
}

TEST(TraceFiles, KeepAliveRun) {
    Rig rig;
    rig.settings.trace = true;
    rig.settings.keepAlive = true;
    // The run connects on its own; its number appears in the first keep-alive line, and afterwards
    // the socket is closed, the mutex free and the keep-alive mark off.
    EXPECT_TRUE(rig.link.RunKeepAlive(7));
    EXPECT_EQ(ReadFile(rig.keepAlivePath()),
              Join({kStamp + " --> Invio KeepAlive n.7", kStamp + " -> <</?s",
                    kStamp + " <- " + kStatusAnswer + "A <-- " + kAck +
                        rig.answerFrame(kStatusAnswer, 'A')}));
    EXPECT_EQ(rig.link.socketState(), 0);
    EXPECT_FALSE(rig.link.state().mutexHeld);
    EXPECT_FALSE(rig.link.trace().keepAliveRun());
    EXPECT_TRUE(rig.messages.status.empty());
}

TEST(TraceFiles, KeepAliveWithoutAnAnswer) {
    Rig rig;
    rig.settings.trace = true;
    rig.settings.keepAlive = true;
    rig.reg->addFault(sim::Fault::OnCommand("<</?s").Silence());
    EXPECT_FALSE(rig.link.RunKeepAlive(30000));
    // A silent register gives the retry line with 0, an empty error line and a closing
    // KeepAlive_error of -1.
    EXPECT_EQ(ReadFile(rig.keepAlivePath()),
              Join({kStamp + " --> Invio KeepAlive n.30000", kStamp + " -> <</?s",
                    kStamp + " -> <</?s :orn_retry:--> 0", kStamp + " <-  :orn_err:--> 0",
                    kStamp + " --> KeepAlive_error : -1"}));
    // The keep-alive failure is shown once on the status line.
    EXPECT_EQ(rig.messages.status,
              std::vector<std::string>{"RILEVATO ERRORE DI CONNESSIONE KEEP-ALIVE"});
}

TEST(TraceFiles, KeepAliveWithAnUnreachableRegister) {
    Rig rig;
    rig.settings.trace = true;
    rig.settings.keepAlive = true;
    rig.settings.remoteIp.clear();
    rig.settings.connectionTimeoutIndex = 0;
    // Each run logs its own attempt and a connection time-out; unlike silence, nothing is shown on
    // the status line.
    EXPECT_FALSE(rig.link.RunKeepAlive(1));
    EXPECT_FALSE(rig.link.RunKeepAlive(2));
    EXPECT_EQ(ReadFile(rig.keepAlivePath()),
              Join({kStamp + " --> Invio KeepAlive n.1", kStamp + " --> CONNECTION TIMEOUT",
                    kStamp + " --> Invio KeepAlive n.2", kStamp + " --> CONNECTION TIMEOUT"}));
    EXPECT_TRUE(rig.messages.status.empty());
    EXPECT_FALSE(rig.link.state().mutexHeld);  // given back after the failed attempt
}

TEST(TraceFiles, KeepAliveNeedsTheTraceOption) {
    Rig rig;
    rig.settings.keepAlive = true;
    // Without the trace option the run reports success without connecting or writing a file.
    EXPECT_TRUE(rig.link.RunKeepAlive(1));
    EXPECT_EQ(rig.reg->connectionsAccepted(), 0);
    EXPECT_FALSE(QFile::exists(rig.keepAlivePath()));
}

}  // namespace
}  // namespace kalmar1::ecrlink::testing
