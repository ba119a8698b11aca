// The request journal read back: which requests a stop of the driver cut short.

#include <gtest/gtest.h>

#include "app/RequestJournal.h"

namespace kalmar1::app {
namespace {

TEST(RequestJournal, InterruptedRequestsFromTheText) {
    struct Row {
        const char* name;
        const char* text;
        std::vector<long> interrupted;
        long lastId;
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
    };
    for (const Row& r : rows) {
        long last = -1;
        std::vector<long> ids;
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

}  // namespace
}  // namespace kalmar1::app
