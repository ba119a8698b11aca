// Identification of the virtual register (sequence letter, model flags, features, firmware) and
// the state readers used at the end of a receipt.

#include <QDateTime>

#include "ecrlink/QueryAnswers.h"
#include "tests/integration/ecrlink/LinkRig.h"

namespace kalmar1::ecrlink::testing {
namespace {

// The frame line of the trace that carried `command`, and the letter it carried.
char LetterSentWith(const std::vector<std::string>& lines, const std::string& command) {
    // Only frame lines count: the marker " -----> " is 8 characters, so the frame taken at `at +
    // 8` begins with its STX byte.
    for (const auto& l : lines) {
        const std::size_t at = l.find(" -----> \x02");
        if (at == std::string::npos) continue;
        const std::string frame = l.substr(at + 8);
        // A frame matches when the command starts at offset 7 and exactly 11 bytes surround it, so
        // the letter sits right after the command; for "<</?m" (5 characters) the frame is 16
        // bytes and the letter is at index 12.
        if (frame.compare(7, command.size(), command) == 0 && frame.size() == command.size() + 11) {
            return frame[7 + command.size()];
        }
    }
    // 0 means no frame line carried the command.
    return 0;
}

// Each case sets the simulator's model, RT flag and firmware marker, and checks the model group
// flags, returns, firmware text and reported errors the link derives from the answers.
TEST(Identification, ModelsAndTheFlagsTheySet) {
    struct Case {
        const char* name;
        std::string model;
        bool rt;
        bool versioned;
        bool groupA, groupB, returns;
        std::vector<int> reported;
    };
    const Case cases[] = {
        {"RT, plain model", "P1", true, true, false, false, true, {}},
        {"R8: group A, never returns", "R8", true, true, true, false, false, {}},
        {"24: groups A and B", "24", true, true, true, true, true, {}},
        {"MF: features refused", "T3", false, true, true, false, false, {31}},
        {"firmware without marker", "P1", true, false, false, false, true, {}},
    };
    for (const auto& c : cases) {
        sim::SimOptions o;
        o.model = c.model;
        o.rt = c.rt;
        o.firmwareVersioned = c.versioned;
        Rig rig(o);
        // IdentifyEcr runs on an unconnected rig, so it opens the connection itself; the last
        // checks show it closes it again and gives the data mutex back.
        const Identification identification = rig.link.IdentifyEcr();
        const Identified* identified = IdentifiedIn(identification);
        ASSERT_NE(identified, nullptr) << c.name;
        const EcrInfo& info = rig.link.ecrInfo();
        EXPECT_EQ(info.EcrModelGroupA, c.groupA) << c.name;
        EXPECT_EQ(info.EcrModelGroupB, c.groupB) << c.name;
        EXPECT_EQ(info.EcrReturnsEnabled, c.returns) << c.name;
        // The returns event is raised once per identification, and only for models with returns
        // enabled.
        EXPECT_EQ(rig.events.returnsFound, c.returns ? 1 : 0) << c.name;
        EXPECT_EQ(info.EcrFirmwareVersioned, c.versioned) << c.name;
        // The firmware text is filled only when the register's answer carries the version marker;
        // otherwise it stays empty.
        EXPECT_EQ(info.firmware, c.versioned ? "08.04" : "") << c.name;
        // Only the case whose features query is refused reports a register error, 31, through the
        // events; the other cases report none.
        EXPECT_EQ(rig.events.ecrErrors, c.reported) << c.name;
        EXPECT_EQ(identified->modelAnswer.substr(0, 2), "m ") << c.name;
        EXPECT_NE(identified->modelAnswer.find(c.model), std::string::npos) << c.name;
        EXPECT_FALSE(info.identificationInProgress);
        EXPECT_EQ(rig.link.socketState(), 0) << c.name;
        EXPECT_FALSE(rig.link.state().mutexHeld) << c.name;
    }
}

// The register's last letter is Z, so the first frame of the identification must wrap round to A.
TEST(Identification, LetterAfterZIsA) {
    Rig rig;
    rig.settings.trace = true;
    rig.reg->state().lastLetter = 'Z';
    ASSERT_TRUE(IdentifiedIn(rig.link.IdentifyEcr()));
    const auto lines = rig.traceLines();  // the identification's own trace file, now closed
    EXPECT_EQ(LetterSentWith(lines, "<</?m"), 'A');
    EXPECT_EQ(rig.link.state().sequenceLetter, 'D');  // "m", "i", "f" each advanced it
}

TEST(Identification, OndaTakesTheCurrentLetterWithoutAsking) {
    Rig rig;
    rig.settings.trace = true;
    rig.settings.onda = true;
    // With the Onda option the link uses its own current letter: Q here, so the model query goes
    // out with the next one, R.
    rig.link.state().sequenceLetter = 'Q';
    ASSERT_TRUE(IdentifiedIn(rig.link.IdentifyEcr()));
    EXPECT_EQ(LetterSentWith(rig.traceLines(), "<</?m"), 'R');
    // The journal opening with the model query shows that no sequence query "<</?u" was sent
    // first.
    EXPECT_EQ(rig.reg->journal().front(), "<</?m");
}

TEST(Identification, FailureTellsWhyAndClosesUp) {
    // Maps a result to its failure cause, or to "identified" on success, so one string comparison
    // covers both outcomes.
    const auto causeOf = [](const Identification& identification) {
        const auto* failed = std::get_if<NotIdentified>(&identification);
        return failed ? failed->cause : std::string("identified");
    };
    Rig silentOnModel;
    silentOnModel.reg->addFault(sim::Fault::OnCommand("<</?m").Silence());
    EXPECT_EQ(causeOf(silentOnModel.link.IdentifyEcr()), "no answer to the model query");
    EXPECT_EQ(silentOnModel.link.socketState(), 0);
    // A failed identification leaves the socket closed and its trace file closed too.
    EXPECT_FALSE(silentOnModel.link.trace().isOpen());

    Rig silentOnLetter;
    silentOnLetter.reg->addFault(sim::Fault::OnCommand("<</?u").Silence());
    // Silence on the sequence query fails with its own cause, distinct from silence on the model
    // query.
    EXPECT_EQ(causeOf(silentOnLetter.link.IdentifyEcr()), "no answer to the sequence query");

    Rig unreachable;
    unreachable.settings.remoteIp.clear();
    unreachable.settings.connectionTimeoutIndex = 0;
    // An empty address with the first time-out choice fails before any exchange, and the mutex
    // taken for the attempt is still released.
    EXPECT_EQ(causeOf(unreachable.link.IdentifyEcr()), "no connection to the register");
    EXPECT_FALSE(unreachable.link.state().mutexHeld);
}

TEST(StateReaders, TotalsStatusNumberAndDate) {
    Rig rig;
    rig.reg->state().dailyTotalCents = 123456;
    rig.reg->state().grandTotalCents = 9876543;
    rig.reg->state().closureCount = 41;
    rig.reg->state().documentNumber = 42;
    // The register's clock gives 5 December 2026 10:46:20, read back as D051226 and T104620 (day,
    // month, two-digit year; hours, minutes, seconds).
    rig.reg->setClock([] { return QDateTime(QDate(2026, 12, 5), QTime(10, 46, 20)); });
    ASSERT_TRUE(rig.connect());
    EXPECT_EQ(rig.link.ReadGrandTotalLine(), "GTOT,V123456;");
    EXPECT_EQ(rig.link.ReadGrtoLine(), "GRTO,V9876543;");
    EXPECT_EQ(rig.link.ReadQuery7Value(), "41");
    const ExchangeResult status = rig.send("<</?s");
    EXPECT_EQ(status.kind, Reply::Answered);
    // The document number 42 from the status answer comes back right-aligned in four characters.
    EXPECT_EQ(StatusNumberText(status.payload), "  42");
    EXPECT_EQ(rig.link.ReadEcrDateLine(true), "REDT,D051226,T104620;");
    // Without the line form the same date comes back as "ddmmyy/hhmmss".
    EXPECT_EQ(rig.link.ReadEcrDateLine(false), "051226/104620");
    rig.reg->addFault(sim::Fault::OnCommand("<</?1").Silence());
    // A silent register leaves the value empty but keeps the line's frame, "GTOT,V;".
    EXPECT_EQ(rig.link.ReadGrandTotalLine(), "GTOT,V;");
    rig.reg->addFault(sim::Fault::OnCommand("<</?d").Silence());
    // A silent date query gives an empty string, not an empty line.
    EXPECT_EQ(rig.link.ReadEcrDateLine(true), "");
}

}  // namespace
}  // namespace kalmar1::ecrlink::testing
