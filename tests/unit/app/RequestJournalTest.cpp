// The request journal read back: which requests a stop of the driver cut short.

#include <gtest/gtest.h>

#include "app/RequestJournal.h"

namespace kalmar1::app {
namespace {

TEST(RequestJournal, InterruptedRequestsFromTheText) {
    struct Row {
        const char* name;
        const char* text;
        std::vector<std::int64_t> interrupted;
        std::int64_t lastId;
    } rows[] = {
        {"empty", "", {}, 0},
        {"ended", "d t accepted id=1 channel=1\r\nd t outcome id=1 result=0 document=5\r\n", {}, 1},
        {"cut short",
         "d t accepted id=1 channel=1\r\nd t outcome id=1 result=0\r\nd t accepted id=2 "
         "channel=1\r\n",
         {2},
         2},
        {"settled after a restart",
         "d t accepted id=3 channel=2\r\nd t told id=3\r\nd t settled id=3 state=open\r\n",
         {},
         3},
        {"a torn last line is skipped", "d t accepted id=4 channel=1\r\nd t outc", {4}, 4},
        {"nonsense", "garbage\r\n\r\nd t accepted id=x\r\n", {}, 0},
        // A damaged line must not make the next id wrap or jump to the end of the range.
        {"an id past the range is skipped",
         "d t accepted id=5 channel=1\r\nd t outcome id=5 result=0\r\n"
         "d t accepted id=9223372036854775807 channel=1\r\n",
         {},
         5},
        {"signs and digits run together are skipped",
         "d t accepted id=-3 channel=1\r\nd t accepted id=6x channel=1\r\n"
         "d t accepted id=+7 channel=1\r\n",
         {},
         0},
    };
    for (const Row& r : rows) {
        std::int64_t last = -1;
        std::vector<std::int64_t> ids;
        for (const auto& i : InterruptedRequests(r.text, &last)) ids.push_back(i.id);
        EXPECT_EQ(ids, r.interrupted) << r.name;
        EXPECT_EQ(last, r.lastId) << r.name;
    }
}

TEST(RequestJournal, WhatARestartNeedsToKnow) {
    const auto open = InterruptedRequests(
        "d t accepted id=7 channel=3 start=1:2:3:4\r\n"
        "d t register id=7 document=41 receipt=0\r\n"
        "d t first id=7 command==R1/$1\r\n"
        "d t told id=7\r\n",
        nullptr);
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0].channel, 3);
    EXPECT_EQ(open[0].documentBefore, "41");
    EXPECT_TRUE(open[0].commandSent);
    EXPECT_TRUE(open[0].told);
    EXPECT_EQ(JournalDocumentNumber("   41"), "41");
    EXPECT_EQ(JournalDocumentNumber("  "), "unknown");
}

// A result that could not be written before a stop is given at the next start: only a pending
// outcome without its "delivered" line, the latest of its channel, with the files it answers.
TEST(RequestJournal, ResultsStillOwedToTheHost) {
    const auto owed = UndeliveredResults(
        "d t accepted id=1 channel=1 start=8:100:5:1 dati=8:101:5:40\r\n"
        "d t outcome id=1 result=0 document=41 channel=1 delivery=pending\r\n"
        "d t delivered id=1\r\n"
        "d t accepted id=2 channel=1 start=8:102:6:1 dati=8:103:6:40\r\n"
        "d t outcome id=2 result=-5 document=unknown channel=1 delivery=pending\r\n"
        "d t accepted id=3 channel=2 start=none dati=8:104:7:40\r\n"
        "d t outcome id=3 result=0 document=42\r\n"  // before deliveries were journaled
        "d t accepted id=4 channel=3 start=8:105:8:1 dati=8:106:8:40\r\n"
        "d t outcome id=4 result=0 document=43 channel=3 delivery=pending\r\n"
        "d t accepted id=5 channel=3 start=8:107:9:1 dati=8:108:9:40\r\n"
        "d t outcome id=5 result=-20 document=43 channel=3 delivery=pending\r\n"
        // Damaged codes are never read as a success (0).
        "d t accepted id=6 channel=2 start=none dati=none\r\n"
        "d t outcome id=6 result= document=44 channel=2 delivery=pending\r\n"
        "d t accepted id=7 channel=4 start=none dati=none\r\n"
        "d t outcome id=7 result=0x document=45 channel=4 delivery=pending\r\n");
    ASSERT_EQ(owed.size(), 4u);
    EXPECT_EQ(owed[0].id, 2);
    EXPECT_EQ(owed[0].channel, 1);
    EXPECT_EQ(owed[0].result, RunResult::RegisterRefused);
    EXPECT_EQ(owed[0].start, (platform::FileIdentity{8, 102, 6, 1}));
    EXPECT_EQ(owed[0].dati, (platform::FileIdentity{8, 103, 6, 40}));
    EXPECT_EQ(owed[1].id, 6);
    EXPECT_EQ(owed[1].result, RunResult::OutcomeUnknown);
    EXPECT_EQ(owed[2].id, 5);
    EXPECT_EQ(owed[2].result, RunResult::NoConnection);
    EXPECT_EQ(owed[3].id, 7);
    EXPECT_EQ(owed[3].result, RunResult::OutcomeUnknown);

    EXPECT_EQ(ParseJournalIdentity(JournalIdentity(platform::FileIdentity{1, 2, -3, 4})),
              (platform::FileIdentity{1, 2, -3, 4}));
    EXPECT_EQ(ParseJournalIdentity("none"), std::nullopt);

    // What a start keeps for a host that has not read it yet: the last result given per
    // channel, not one still owed, nor one of a request cut short.
    EXPECT_EQ(
        LastResultsGiven("d t accepted id=1 channel=1\r\n"
                         "d t outcome id=1 result=0 document=41 channel=1 delivery=pending\r\n"
                         "d t delivered id=1\r\n"
                         "d t accepted id=2 channel=2\r\n"
                         "d t outcome id=2 result=0 document=42 channel=2 delivery=pending\r\n"
                         "d t accepted id=3 channel=3\r\n"
                         "d t accepted id=4 channel=4\r\n"
                         "d t outcome id=4 result=-5 document=42\r\n"),
        (std::array<bool, 4>{true, false, false, true}));
    EXPECT_EQ(ParseJournalIdentity("1:2:3:4x"), std::nullopt);
}

}  // namespace
}  // namespace kalmar1::app
