// Opening and closing the connection to the virtual register under the data mutex, the socket
// error events and the two buttons of the network frame.

#include <functional>

#include "protocol/Commands.h"
#include "tests/integration/ecrlink/LinkRig.h"

namespace kalmar1::ecrlink::testing {
namespace {

// Opens twice under one trace: the link must keep the data mutex across both opens and hand it
// back exactly once on close, with the indicator ending false.
TEST(Connection, OpensUnderTheMutexAndReleasesItOnClose) {
    Rig rig;
    rig.settings.trace = true;
    ASSERT_TRUE(rig.link.trace().open());
    ASSERT_TRUE(rig.connect());
    EXPECT_EQ(rig.link.socketState(), 7);
    EXPECT_TRUE(rig.link.state().mutexHeld);
    // The second connect still opens a new socket, so the register counts two accepted connections
    // against one mutex acquisition, and the trace shows two "Connection OK" lines.
    ASSERT_TRUE(rig.connect());  // held already: not asked again
    EXPECT_EQ(rig.mutex.acquired, 1);
    EXPECT_EQ(rig.reg->connectionsAccepted(), 2);
    EXPECT_TRUE(rig.link.CloseSocketConnection());
    EXPECT_EQ(rig.link.socketState(), 0);
    EXPECT_FALSE(rig.link.state().mutexHeld);
    EXPECT_EQ(rig.mutex.released, 1);
    EXPECT_EQ(rig.events.indicator.back(), false);
    EXPECT_EQ(CountContaining(rig.traceLines(), kStamp + " -> Connection OK"), 2);
}

// The log tells a lock that another driver holds from one that cannot be used at all.
TEST(Connection, MutexNotObtainedMeansNoAttemptAndTheLogSaysWhy) {
    // An empty cause stands for a lock held by another driver; a non-empty one is the reason the
    // lock cannot be used, and the log must repeat it word for word.
    const struct Row {
        const char* name;
        std::string cause;
        std::string logged;
    } rows[] = {
        {"held by another driver", "", "another driver is talking to the register"},
        {"unusable", "the register lock /run/kalmar1/x.lock is a symbolic link: refused",
         "the register lock /run/kalmar1/x.lock is a symbolic link: refused"},
    };
    // A fresh rig per row, so the counters and messages of one row never reach the next.
    for (const Row& r : rows) {
        Rig rig;
        rig.mutex.refuse = true;
        rig.mutex.cause = r.cause;
        EXPECT_FALSE(rig.connect()) << r.name;
        // No connection reaches the register: the mutex is asked for before any socket is opened.
        EXPECT_EQ(rig.reg->connectionsAccepted(), 0) << r.name;
        EXPECT_FALSE(rig.link.state().mutexHeld) << r.name;
        bool found = false;
        for (const auto& e : rig.messages.events) {
            if (e.kind == "link" && e.text.find(r.logged) != std::string::npos) found = true;
            // When the lock is unusable, no message may blame another driver, so the two cases
            // stay apart in the log.
            if (!r.cause.empty()) {
                EXPECT_EQ(e.text.find("another driver"), std::string::npos) << r.name;
            }
        }
        EXPECT_TRUE(found) << r.name;
    }
}

TEST(Connection, EmptyAddressIsNeverTried) {
    Rig rig;
    // With no address, ResetReStartConnection fails without opening a socket, leaving the socket
    // state at 0.
    rig.settings.remoteIp.clear();
    EXPECT_FALSE(rig.link.ResetReStartConnection(10));
    EXPECT_EQ(rig.reg->connectionsAccepted(), 0);
    EXPECT_EQ(rig.link.socketState(), 0);
}

TEST(Connection, RefusedConnectionSetsConnectionLostAndRunsTheResetAction) {
    Rig rig;
    rig.settings.trace = true;
    // Keep-alive and trace both on, so the refusal can be counted in the trace and in the
    // keep-alive lines.
    rig.settings.keepAlive = true;
    rig.reg->setRefuseConnections(true);
    ASSERT_TRUE(rig.link.trace().open());
    rig.link.trace().setKeepAliveRun(true);
    EXPECT_FALSE(rig.link.ResetReStartConnection(10));
    EXPECT_TRUE(rig.link.state().connectionLost);
    // A refused connection is flagged as connectionLost, not as socketError.
    EXPECT_FALSE(rig.link.state().socketError);
    EXPECT_TRUE(rig.messages.status.empty());  // connection lost: the status line is left alone
    const std::string line = kStamp +
                             " -> WS_Error n.10061 - Connection is forcefully rejected - " +
                             std::to_string(-2146818227);
    // The reset action's own attempt is refused too, but does not start a second reset action.
    const auto lines = rig.traceLines();
    EXPECT_EQ(CountContaining(lines, line), 2);
    EXPECT_EQ(CountContaining(rig.keepAliveLines(), line), 2);
    // The last caption puts the reset button back to kResetButtonCaption once the reset action has
    // run.
    ASSERT_FALSE(rig.events.captions.empty());
    EXPECT_EQ(rig.events.captions.back(),
              std::make_pair(LinkButton::ResetConnection, std::string(kResetButtonCaption)));
}

TEST(Connection, RefusedThenAcceptedAgain) {
    Rig rig;
    rig.reg->setRefuseConnections(true);
    // A refusal must not leave the link stuck: the next accepted connect clears connectionLost,
    // and a status query is answered.
    EXPECT_FALSE(rig.link.ResetReStartConnection(10));
    rig.reg->setRefuseConnections(false);
    ASSERT_TRUE(rig.link.ResetReStartConnection(10));
    EXPECT_FALSE(rig.link.state().connectionLost);
    EXPECT_EQ(rig.link.Send("<</?s").kind, Reply::Answered);
}

// The link tells the program whether the register can be reached, with the cause when not.
// Closing its connection after a run is no loss; the register dropping it is.
TEST(Connection, TellsWhetherTheRegisterCanBeReached) {
    const struct Row {
        const char* name;
        // act runs against a fresh rig; said holds the expected start of each entry in
        // events.link.
        std::function<void(Rig&)> act;
        // The link's words in order: "made", or "lost: " and the start of the cause.
        std::vector<std::string> said;
    } rows[] = {
        {"connected, then closed",
         [](Rig& rig) {
             ASSERT_TRUE(rig.connect());
             // Closing after a run is reported as nothing: the only entry is "made", while the
             // indicator still goes true then false.
             ASSERT_TRUE(rig.link.CloseSocketConnection());
             EXPECT_EQ(rig.events.indicator, (std::vector<bool>{true, false}));
         },
         {"made"}},
        {"refused, and refused again by the reset action",
         [](Rig& rig) {
             rig.reg->setRefuseConnections(true);
             // Two "lost" entries are expected, one for this attempt and one for the reset
             // action's own attempt.
             EXPECT_FALSE(rig.connect());
         },
         {"lost: register 127.0.0.1:@: connection refused (WS_Error n.10061)",
          "lost: register 127.0.0.1:@: connection refused (WS_Error n.10061)"}},
        {"refused, then made",
         [](Rig& rig) {
             rig.reg->setRefuseConnections(true);
             EXPECT_FALSE(rig.connect());
             rig.reg->setRefuseConnections(false);
             EXPECT_TRUE(rig.connect());
         },
         {"lost: register 127.0.0.1:@: connection refused",
          "lost: register 127.0.0.1:@: connection refused", "made"}},
        {"dropped by the register",
         [](Rig& rig) {
             // The fault on index 1 closes the connection, so the status query gets NoAnswer and a
             // "lost" entry follows "made".
             rig.reg->addFault(sim::Fault::OnIndex(1).CloseConnection());
             ASSERT_TRUE(rig.connect());
             EXPECT_EQ(rig.send(ecr::kStatusQuery).kind, Reply::NoAnswer);
         },
         {"made", "lost: register 127.0.0.1:@: connection "}},
        {"no address",
         [](Rig& rig) {
             rig.settings.remoteIp.clear();
             // Only one entry is expected here, naming the settings line that should hold the
             // address.
             EXPECT_FALSE(rig.link.ResetReStartConnection(1));
         },
         {"lost: no register address is set (\"Ind. IP Stampante Fiscale\", line 5 of "
          "KMCHKSCO.TXT): nothing to connect to"}},
        {"the data mutex held by another driver",
         [](Rig& rig) {
             rig.mutex.refuse = true;
             // A refused mutex is also reported as a lost connection, giving how long the link
             // waited.
             EXPECT_FALSE(rig.connect());
         },
         {"lost: the data mutex was not obtained within "}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Rig rig;
        r.act(rig);
        const std::string port = std::to_string(rig.reg->port());
        // Sizes are checked first so that the index loop stays inside both vectors.
        ASSERT_EQ(rig.events.link.size(), r.said.size());
        for (std::size_t i = 0; i < r.said.size(); ++i) {
            std::string start = r.said[i];
            // '@' is replaced by the port read from this rig's register, so the expected text need
            // not fix a port.
            if (const auto at = start.find('@'); at != std::string::npos)
                start.replace(at, 1, port);
            // Only a prefix is compared, so the cause can carry further detail, such as the socket
            // error number.
            EXPECT_EQ(rig.events.link[i].substr(0, start.size()), start) << rig.events.link[i];
        }
    }
}

TEST(Connection, ResetActionOpensWaitsAndCloses) {
    Rig rig;
    // With no connection open, the action opens one, waits and closes it: one accept, socket state
    // 0, indicator true then false.
    EXPECT_TRUE(rig.link.ResetConnectionAction());
    EXPECT_EQ(rig.reg->connectionsAccepted(), 1);
    EXPECT_EQ(rig.link.socketState(), 0);
    EXPECT_EQ(rig.events.indicator, (std::vector<bool>{true, false}));
    // With a connection open, the action closes it first and says so on the button.
    ASSERT_TRUE(rig.connect());
    // Clearing the captions first keeps only the second action's: "In Chiusura ..." while it
    // closes, then the idle caption.
    rig.events.captions.clear();
    EXPECT_TRUE(rig.link.ResetConnectionAction());
    EXPECT_EQ(rig.events.captions, (std::vector<std::pair<LinkButton, std::string>>{
                                       {LinkButton::ResetConnection, "In Chiusura ..."},
                                       {LinkButton::ResetConnection, kResetButtonCaption}}));
}

TEST(Connection, ValidateActionShowsTheOutcomeOnTheButton) {
    Rig rig;
    // 300 is above 255, so this address cannot be a valid IPv4 address.
    rig.settings.remoteIp = "192.168.1.300";
    EXPECT_FALSE(rig.link.ValidateIpAction());
    rig.settings.remoteIp = "192.168.1.30";
    EXPECT_TRUE(rig.link.ValidateIpAction());
    // Each validation shows its outcome and then puts "Valida IP" back, which gives four captions
    // in this order.
    EXPECT_EQ(rig.events.captions, (std::vector<std::pair<LinkButton, std::string>>{
                                       {LinkButton::ValidateIp, "IP non Valido"},
                                       {LinkButton::ValidateIp, "Valida IP"},
                                       {LinkButton::ValidateIp, "IP OK"},
                                       {LinkButton::ValidateIp, "Valida IP"}}));
}

}  // namespace
}  // namespace kalmar1::ecrlink::testing
