/*
 * Tests the parsers that read the register's text answers. These set model group flags on EcrInfo,
 * decide whether returns are enabled, extract the firmware text, normalise total values, pad
 * status numbers and format the date. Each parser gets raw answer strings and is checked against
 * fixed expected output.
 */
#include <gtest/gtest.h>

#include "ecrlink/QueryAnswers.h"

namespace kalmar1::ecrlink {
namespace {

TEST(ModelAnswer, GroupsFromTheModelCode) {
    struct Case {
        const char* answer;
        bool groupA, groupB;
    };
    // Per the table, the P1 model sets neither group and T2 or R8 set only group A. The remaining
    // models set both, and an empty answer sets neither.
    const Case cases[] = {
        {"m 96MP1013579C", false, false},
        {"m 96MT2013579C", true, false},
        {"m 96MR8013579C", true, false},
        {"m 96M24013579C", true, true},
        {"m U1 96013579C", true, true},
        {"m 96MV6013579C", true, true},
        {"", false, false},
    };
    for (const auto& c : cases) {
        EcrInfo info;
        ApplyModelAnswer(info, c.answer);
        EXPECT_EQ(info.EcrModelGroupA, c.groupA) << c.answer;
        EXPECT_EQ(info.EcrModelGroupB, c.groupB) << c.answer;
    }
    // Group B stays once set, group A follows the latest answer.
    EcrInfo info;
    ApplyModelAnswer(info, "m 96MV6013579C");
    ApplyModelAnswer(info, "m 96MP1013579D");
    EXPECT_FALSE(info.EcrModelGroupA);
    EXPECT_TRUE(info.EcrModelGroupB);
}

// An empty first argument disables returns even for a model that would otherwise allow them.
TEST(ModelAnswer, ReturnsEnabledNeverForR8OrT2) {
    EXPECT_TRUE(ReturnsEnabledFor("i3RTD", "m 96MP1013579C"));
    EXPECT_FALSE(ReturnsEnabledFor("i3RTD", "m 96MR8013579C"));
    EXPECT_FALSE(ReturnsEnabledFor("i3RTD", "m 96MT2013579C"));
    EXPECT_FALSE(ReturnsEnabledFor("", "m 96MP1013579C"));
}

TEST(FirmwareAnswer, FiveCharactersAfterTheMarker) {
    std::string fw = "old";
    EXPECT_TRUE(FirmwareFromAnswer("fv.  08.04E", fw));
    EXPECT_EQ(fw, "08.04");
    EXPECT_TRUE(FirmwareFromAnswer("fv.", fw));  // too short: what is there
    EXPECT_EQ(fw, "");
    fw = "kept";
    // Without the "fv." marker the call returns false and leaves the output string untouched.
    EXPECT_FALSE(FirmwareFromAnswer("f 08.04E", fw));
    EXPECT_EQ(fw, "kept");
}

TEST(TotalValue, Table) {
    struct Case {
        const char* name;
        const char* answer;
        const char* prefix;
        const char* value;
    };
    // Leading zeros and blanks are dropped, but one "0" is kept. A '.' becomes the separator
    // passed in. With the prefix missing, the first and last characters are cut and the
    // punctuation removed: "x1.234,56F" gives "123456".
    const Case cases[] = {
        {"twelve digits", "1+000000123456F", "1+", "123456"},
        {"zero", "1+000000000000F", "1+", "0"},
        {"decimal point", "8+0000012345.6F", "8+", "12345,6"},
        {"blanks are skipped", "7+     0000 41F", "7+", "41"},
        {"no prefix: cut and strip", "x1.234,56F", "1+", "123456"},
        {"too short", "F", "1+", ""},
        {"prefix without digits", "1+F", "1+", "0"},
    };
    for (const auto& c : cases) EXPECT_EQ(TotalValue(c.answer, c.prefix, ','), c.value) << c.name;
}

// An all-zero number and an answer too short to hold one both give "0".
TEST(StatusNumber, LeadingZerosBecomeBlanks) {
    EXPECT_EQ(StatusNumberText("s000003R00042C"), "  42");
    EXPECT_EQ(StatusNumberText("s000003R00000C"), "0");
    EXPECT_EQ(StatusNumberText("s000003R01200C"), "1200");
    EXPECT_EQ(StatusNumberText("s00"), "0");
}

TEST(EcrDate, CompactAndLong) {
    // Compact form: "REDT,D051226,T104620;" with a two-digit year and no separators. Long form:
    // "051226/104620".
    const char* answer = "d05/12/2026 10:46:20A";
    EXPECT_EQ(EcrDateText(answer, true), "REDT,D051226,T104620;");
    EXPECT_EQ(EcrDateText(answer, false), "051226/104620");
}

}  // namespace
}  // namespace kalmar1::ecrlink
