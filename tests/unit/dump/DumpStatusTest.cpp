/*
 * Checks the status text kept for each of the four dump channels. Every channel starts as not
 * done, and a done mark or a failure code changes its text. Code -10 shows as no reception and any
 * other code as its number. A refresh turns every failure back into the plain not-done text.
 */
#include <gtest/gtest.h>

#include "dump/DumpStatus.h"

namespace kalmar1::dump {
namespace {

TEST(DumpStatus, ChannelTexts) {
    DumpStatusState state;
    for (int ch = 1; ch <= 4; ++ch) EXPECT_EQ(DumpStatusText(state, ch), "DUMP NON ESEGUITO");

    MarkDumpDone(state, 3);
    MarkDumpFailed(state, 1, -10);
    MarkDumpFailed(state, 2, -5);
    EXPECT_EQ(DumpStatusText(state, 1), "DUMP NON ESEGUITO : NO RICEZIONE");
    EXPECT_EQ(DumpStatusText(state, 2), "DUMP NON ESEGUITO : -5");
    EXPECT_EQ(DumpStatusText(state, 3), "DUMP ESEGUITO");
    EXPECT_EQ(DumpStatusText(state, 4), "DUMP NON ESEGUITO");

    // Bringing the window up shows only pending or done.
    RefreshDumpStatusTexts(state);
    EXPECT_EQ(DumpStatusText(state, 1), "DUMP NON ESEGUITO");
    EXPECT_EQ(DumpStatusText(state, 2), "DUMP NON ESEGUITO");
    EXPECT_EQ(DumpStatusText(state, 3), "DUMP ESEGUITO");

    // Channel numbers outside 1..4 change nothing.
    MarkDumpDone(state, 0);
    MarkDumpFailed(state, 5, 1);
    EXPECT_EQ(DumpStatusText(state, 0), "");
    EXPECT_EQ(DumpStatusText(state, 5), "");
}

}  // namespace
}  // namespace kalmar1::dump
