// The virtual register without the wire: command parsing, request-frame checks, fault specs,
// and what the register answers and remembers, read at the positions the driver reads.

#include <gtest/gtest.h>

#include "protocol/Frames.h"
#include "protocol/StatusFields.h"
#include "tools/sim/Command.h"
#include "tools/sim/CommandTable.h"
#include "tools/sim/Options.h"
#include "tools/sim/RegisterCore.h"

namespace kalmar1::sim {
namespace {

using protocol::ETX;
using protocol::STX;

// The prefix is one or two characters ("=", "<<", ":="), followed by an optional letter and the
// number text up to the first slash. Modifiers are keyed by their first character. A "(" modifier
// runs to its closing parenthesis, so slashes inside "PANE / LATTE" stay in the text, and an
// unclosed one runs to the end.
TEST(ParseCommand, CutsPrefixLetterNumberAndModifiers) {
    const Command sale = ParseCommand("=R3/$2.5/*2/(PANE / LATTE)");
    EXPECT_EQ(sale.prefix, "=");
    EXPECT_EQ(sale.letter, 'R');
    EXPECT_EQ(sale.number, "3");
    ASSERT_EQ(sale.modifiers.size(), 3u);
    EXPECT_EQ(sale.modifier('$'), "2.5");
    EXPECT_EQ(sale.modifier('*'), "2");
    EXPECT_EQ(sale.modifier('('), "PANE / LATTE");

    const Command query = ParseCommand("<</?i/*3");
    EXPECT_EQ(query.prefix, "<<");
    // A query has no letter, so letter is 0, and "?i" becomes a modifier keyed '?'.
    EXPECT_EQ(query.letter, 0);
    EXPECT_EQ(query.modifier('?'), "i");
    EXPECT_EQ(query.modifier('*'), "3");

    const Command discount = ParseCommand("=%-/*10");
    // "%" is taken as the letter and "-" as the number.
    EXPECT_EQ(discount.letter, '%');
    EXPECT_EQ(discount.number, "-");

    const Command function = ParseCommand("=C501//$1");
    EXPECT_EQ(function.number, "501");
    // The empty segment left by "//" doesn't stop the '$' modifier being found.
    EXPECT_EQ(function.modifier('$'), "1");

    EXPECT_EQ(ParseCommand(":=C451/$1/&010124/[310124").prefix, ":=");
    EXPECT_EQ(ParseCommand("=\"/( )").modifier('('), " ");
    EXPECT_EQ(ParseCommand("=\"/(unclosed").modifier('('), "unclosed");
    EXPECT_TRUE(ParseCommand("garbage").prefix.empty());
}

TEST(Amounts, ParseAndFormat) {
    // "0.005" comes out as 1, so a third decimal digit is not simply cut off. A comma is refused,
    // and so are an empty text and a point alone.
    EXPECT_EQ(ParseHundredths("2.5"), 250);
    EXPECT_EQ(ParseHundredths("10"), 1000);
    EXPECT_EQ(ParseHundredths("0.005"), 1);
    EXPECT_EQ(ParseThousandths("0.333"), 333);
    EXPECT_FALSE(ParseHundredths("1,5"));
    EXPECT_FALSE(ParseHundredths(""));
    EXPECT_FALSE(ParseHundredths("."));
    // FormatCents writes a comma and two decimals, and puts the sign before a zero whole part as
    // well.
    EXPECT_EQ(FormatCents(123456), "1234,56");
    EXPECT_EQ(FormatCents(-50), "-0,50");
}

TEST(Digits, ZeroFilledToTheWidthKeepingTheLowestPlaces) {
    struct Case {
        long long value;
        int width;
        const char* digits;
    };
    // Digits keeps the lowest width digits: 12345 in 4 is "2345" and 10000 is "0000". A negative
    // value gives zeros, and width 0 gives an empty string. AppendDigits must append exactly the
    // same text.
    const Case cases[] = {
        {42, 4, "0042"},    {0, 2, "00"},    {12345, 4, "2345"},
        {10000, 4, "0000"}, {-7, 4, "0000"}, {999999999999LL, 12, "999999999999"},
        {5, 0, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Digits(c.value, c.width), c.digits) << c.value << " in " << c.width;
        std::string appended = "s";
        AppendDigits(appended, c.value, c.width);
        EXPECT_EQ(appended, std::string("s") + c.digits) << c.value << " in " << c.width;
    }
}

// The longest key that prefixes the text wins, but a key ending in a digit only matches where the
// command's number ends. "=C50" takes "=C50" and "=C50/$1", while "=C501" and "=C5" fall back to
// "=C".
TEST(CommandTable, LongestKeyWinsAndADigitKeyDoesNotMatchALongerNumber) {
    CommandTable table;
    // Each handler answers with its own name, so the answer shows which entry matched.
    const auto answering = [](std::string name) {
        return [name](const Command&, RegisterCore&) { return Outcome::Answer(name); };
    };
    table.add("<<", CommandClass::Query, answering("any query"));
    table.add("<</?s", CommandClass::Query, answering("status"));
    table.add("=C", CommandClass::Control, answering("key"));
    table.add("=C50", CommandClass::Control, answering("function 50"));
    table.add("=R", CommandClass::Document, answering("sale"));
    // Adding "=R" again replaces the first entry, class and handler together, as the check after
    // the loop shows.
    table.add("=R", CommandClass::Control, answering("sale, wrapped"));

    // Handlers take a core when called, so one with default options is supplied.
    RegisterCore core(SimOptions{});
    struct Case {
        const char* text;
        const char* handler;  // nullptr: no entry
    };
    const Case cases[] = {
        {"<</?s", "status"}, {"<</?s/*1", "status"},  {"<</?m", "any query"},
        {"<<", "any query"}, {"=C50", "function 50"}, {"=C50/$1", "function 50"},
        {"=C501", "key"},    {"=C5", "key"},          {"=R1/$10", "sale, wrapped"},
        {"=", nullptr},      {"", nullptr},           {"garbage", nullptr},
    };
    for (const auto& c : cases) {
        const CommandTable::Entry* entry = table.find(c.text);
        if (c.handler == nullptr) {
            EXPECT_EQ(entry, nullptr) << c.text;
            continue;
        }
        ASSERT_NE(entry, nullptr) << c.text;
        EXPECT_EQ(entry->handler(ParseCommand(c.text), core).answer, c.handler) << c.text;
    }
    EXPECT_EQ(table.find("=R1")->commandClass, CommandClass::Control);  // the later entry whole
}

// Unwraps the optional without a check; every command passed here is short enough to build.
std::string Frame(std::string_view command, char letter, bool dieBold = false) {
    return *protocol::BuildFrame(command, letter, dieBold);
}

TEST(CheckRequestFrame, AcceptsOnlyWholeCorrectFrames) {
    const std::string good = Frame("=K", 'A');
    std::string lowerCase = Frame("=K", 'A');
    // Force a checksum with a letter digit, then write it in lower case.
    for (char l = 'A'; l <= 'Z'; ++l) {
        lowerCase = Frame("=K", l);
        const std::size_t at = lowerCase.size() - 3;
        if (lowerCase[at] >= 'A' || lowerCase[at + 1] >= 'A') {
            lowerCase[at] = static_cast<char>(std::tolower(lowerCase[at]));
            lowerCase[at + 1] = static_cast<char>(std::tolower(lowerCase[at + 1]));
            break;
        }
    }
    std::string badSum = good;
    // Swaps the second checksum digit between '0' and '1', so it always changes.
    badSum[badSum.size() - 2] = badSum[badSum.size() - 2] == '0' ? '1' : '0';
    std::string badLength = good;
    // Index 5 is the last length digit; "=K" is two bytes, and '3' claims three.
    badLength[5] = '3';
    std::string badLetter = Frame("=K", 'A');
    // Index 9 is the sequence letter for the two-byte command "=K".
    badLetter[9] = 'a';
    std::string badHeader = good;
    // Index 6 is the header's 'N'.
    badHeader[6] = 'X';

    struct Case {
        const char* name;
        std::string frame;
        bool dieBold;
        bool ok;
    };
    const Case cases[] = {
        {"good", good, false, true},
        {"good, DieBold order", Frame("=K", 'A', true), true, true},
        {"normal order read as DieBold", Frame("<</?s", 'C'), true, false},
        {"checksum digit changed", badSum, false, false},
        {"lower-case checksum digits", lowerCase, false, false},
        {"length header wrong", badLength, false, false},
        {"letter outside A..Z", badLetter, false, false},
        {"header letter not N", badHeader, false, false},
        {"no ETX", good.substr(0, good.size() - 1), false, false},
        {"too short", std::string{STX, ETX}, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CheckRequestFrame(c.frame, c.dieBold).has_value(), c.ok) << c.name;
    }
    // The parsed result carries the bare command, without header, letter or checksum, and the
    // letter on its own.
    const auto parsed = CheckRequestFrame(Frame("=R1/$10", 'Q'), false);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->command, "=R1/$10");
    EXPECT_EQ(parsed->letter, 'Q');
}

// A spec reads kind, optional ":" arguments, then "@" and a target: "#n" for an index, or command
// text with index 0. A trailing '*' makes the command a prefix and is dropped from it. An "xN"
// suffix sets times, which defaults to 1, and completionAfterMs defaults to -1. For nak, the lone
// argument is the count. For error, the arguments are the error number and then the completion
// delay.
TEST(ParseFaultSpec, ReadsEveryKindAndRefusesNonsense) {
    struct Case {
        const char* spec;
        Fault::Kind kind;
        int index;
        const char* command;
        bool prefix;
        int times;
        int number;
        int delay;
        int completion;
    };
    const Case good[] = {
        {"nak:2@=T1", Fault::Kind::Nak, 0, "=T1", false, 2, 0, 0, -1},
        {"nak@#3", Fault::Kind::Nak, 3, "", false, 1, 0, 0, -1},
        {"silence@#2", Fault::Kind::Silence, 2, "", false, 1, 0, 0, -1},
        {"ack-only@<</?s", Fault::Kind::AckWithoutAnswer, 0, "<</?s", false, 1, 0, 0, -1},
        {"close@=C10", Fault::Kind::CloseConnection, 0, "=C10", false, 1, 0, 0, -1},
        {"badsum@#1", Fault::Kind::BadChecksumOnce, 1, "", false, 1, 0, 0, -1},
        {"error:104@=R*", Fault::Kind::ErrorAnswer, 0, "=R", true, 1, 104, 0, -1},
        {"error:60:500x2@#4", Fault::Kind::ErrorAnswer, 4, "", false, 2, 60, 0, 500},
        {"delay:5000@=C10", Fault::Kind::Delay, 0, "=C10", false, 1, 0, 5000, -1},
        {"pending:2000@=C10", Fault::Kind::Pending, 0, "=C10", false, 1, 0, 2000, -1},
    };
    for (const auto& c : good) {
        Fault f;
        std::string why;
        ASSERT_TRUE(ParseFaultSpec(c.spec, f, why)) << c.spec << ": " << why;
        EXPECT_EQ(f.kind, c.kind) << c.spec;
        EXPECT_EQ(f.index, c.index) << c.spec;
        EXPECT_EQ(f.command, c.command) << c.spec;
        EXPECT_EQ(f.commandIsPrefix, c.prefix) << c.spec;
        EXPECT_EQ(f.times, c.times) << c.spec;
        EXPECT_EQ(f.errorNumber, c.number) << c.spec;
        EXPECT_EQ(f.delayMs, c.delay) << c.spec;
        EXPECT_EQ(f.completionAfterMs, c.completion) << c.spec;
    }
    // A missing target, an unknown kind, a missing or non-numeric number, index 0 and a negative
    // delay are each refused, always with a reason.
    for (const char* bad : {"nak", "nak@", "explode@#1", "error@#1", "error:x@#1", "delay@#1",
                            "nak@#0", "nak@#x", "pending:-5@#1", "nak:two@#1"}) {
        Fault f;
        std::string why;
        EXPECT_FALSE(ParseFaultSpec(bad, f, why)) << bad;
        EXPECT_FALSE(why.empty()) << bad;
    }
}

class CoreTest : public ::testing::Test {
protected:
    // The clock is pinned so that date answers and the receipt footer don't depend on when the
    // test runs.
    explicit CoreTest(SimOptions o = {}) : core(o) {
        core.setClock([] { return QDateTime(QDate(2026, 12, 5), QTime(11, 46, 20)); });
    }
    // Sends with a fresh letter each time, as the driver does when it advances.
    std::string send(const std::string& command) {
        // The letter advances before sending, so the first send uses 'B'. Appending the letter
        // matches the payload ParseAnswerFrame returns, whose positions ReadStatusFields counts.
        letter = protocol::NextSequenceLetter(letter);
        return core.execute(command, letter).data + letter;
    }
    RegisterCore core;
    char letter = 'A';
};

TEST_F(CoreTest, StatusAnswerFieldsSitWhereTheDriverReadsThem) {
    core.state().documentNumber = 42;
    core.state().keyLetter = 'X';
    core.state().receiptState = kReceiptOpen;
    core.state().lastError = 7;
    const std::string payload = send("<</?s");
    const auto fields = protocol::ReadStatusFields(payload);
    EXPECT_EQ(fields.kind, protocol::StatusFields::Kind::Status);
    EXPECT_EQ(fields.errorNumber, 7);
    EXPECT_EQ(fields.receiptState, 3);
    EXPECT_EQ(fields.keyLetter, "X");
    // The document number is zero-filled to four digits at offset 9 of the payload.
    EXPECT_EQ(payload.substr(9, 4), "0042");  // positions 10..13
}

TEST_F(CoreTest, OkAndErrorAnswersCarryStateAndPendingDigit) {
    // A sale opens a receipt, and the OK answer already reports the open state.
    const auto ok = protocol::ReadStatusFields(send("=R1/$1"));
    EXPECT_EQ(ok.kind, protocol::StatusFields::Kind::Ok);
    EXPECT_EQ(ok.receiptState, kReceiptOpen);
    EXPECT_EQ(ok.pendingDigit, 0);

    // With coverOpen set, the same sale is refused with 103, while the answer still carries the
    // open receipt state.
    core.state().coverOpen = true;
    const auto err = protocol::ReadStatusFields(send("=R1/$1"));
    EXPECT_EQ(err.kind, protocol::StatusFields::Kind::Error);
    EXPECT_EQ(err.errorNumber, 103);
    EXPECT_EQ(err.receiptState, kReceiptOpen);
}

TEST_F(CoreTest, DateAnswerLayout) {
    // Day is at offset 1, month at 4, two-digit year at 9 and time at 12. The first ten characters
    // are zero-filled, with no blanks.
    const std::string a = send("<</?d");
    EXPECT_EQ(a.substr(1, 2), "05");
    EXPECT_EQ(a.substr(4, 2), "12");
    EXPECT_EQ(a.substr(9, 2), "26");
    EXPECT_EQ(a.substr(12, 8), "11:46:20");
    EXPECT_EQ(a.substr(1, 10).find(' '), std::string::npos);

    // The register's clock can be set; the answer follows it.
    send(">>/?d/$311224/*235900");
    // The '$' field is day, month and two-digit year, and the '*' field is hours, minutes and
    // seconds. The answer follows the set time even though the clock is pinned, so the core keeps
    // its own setting.
    EXPECT_EQ(send("<</?d").substr(0, 20), "d31/12/2024 23:59:00");
    // Day 32 is refused, and the refusal shows in lastError.
    core.execute(">>/?d/$321224/*235900", 'Z');
    EXPECT_EQ(core.state().lastError, kErrorWrongState);
}

// The serial number as the driver derives it from the model answer.
std::string DeriveSerial(const std::string& a) {
    const auto p = a.find('m');
    if (p == std::string::npos || a.size() != 14) return {};
    if (a.substr(p + 2, 2) == "U1") {
        return a.substr(p + 5, 2) + "M" + a.substr(p + 2, 2) + a.substr(p + 7, 6);
    }
    return a.substr(p + 2, 11);
}

bool Has(const std::string& s, const char* part) {
    return s.find(part) != std::string::npos;
}

TEST(Models, AnswersGiveSerialGroupsKindAndFirmware) {
    struct Case {
        const char* name;
        std::string model;
        bool rt;
        bool u1;
        bool versioned;
        const char* serial;
        bool groupA;
        bool groupB;
    };
    const Case cases[] = {
        {"plain RT", "P1", true, false, true, "96MP1013579", false, false},
        {"group A", "T3", true, false, true, "96MT3013579", true, false},
        {"group B", "V6", false, false, false, "96MV6013579", true, true},
        {"U1 layout", "P1", true, true, true, "96MU1013579", true, true},
        {"R8", "R8", true, false, true, "96MR8013579", true, false},
    };
    for (const auto& c : cases) {
        SimOptions o;
        o.model = c.model;
        o.rt = c.rt;
        o.u1Serial = c.u1;
        o.firmwareVersioned = c.versioned;
        RegisterCore core(o);
        const std::string model = core.execute("<</?m", 'B').data + "B";
        EXPECT_EQ(DeriveSerial(model), c.serial) << c.name;
        // The groups are worked out from substrings of the model answer. Group B is a subset of
        // group A.
        const bool groupA = Has(model, "T2") || Has(model, "T3") || Has(model, "R8") ||
                            Has(model, "U1") || Has(model, "V6") || Has(model, "24");
        const bool groupB = groupA && (Has(model, "24") || Has(model, "U1") || Has(model, "V6"));
        EXPECT_EQ(groupA, c.groupA) << c.name;
        EXPECT_EQ(groupB, c.groupB) << c.name;
        // A model answer is not a status payload, so a reader of status fields must find nothing
        // in it.
        EXPECT_EQ(protocol::ReadStatusFields(model).kind, protocol::StatusFields::Kind::None);

        const auto features = core.execute("<</?i/*3", 'C');
        // Only a register without rt answers the feature query with an error.
        EXPECT_EQ(features.data[0] == 'E', !c.rt) << c.name;
        if (!c.rt) {
            // An error the driver's error handler ignores.
            EXPECT_EQ(protocol::ReadStatusFields(features.data + "C").errorNumber, 31);
        }

        const std::string fw = core.execute("<</?f", 'D').data + "D";
        const auto k = fw.find("v.");
        EXPECT_EQ(k != std::string::npos, c.versioned) << c.name;
        if (k != std::string::npos) {
            // The five characters four places after "v." hold the firmware number.
            EXPECT_EQ(fw.substr(k + 4, 5), "08.04") << c.name;
        }
    }
}

TEST_F(CoreTest, SequenceQueryReportsTheLastExecutedLetter) {
    core.state().lastLetter = 'Z';
    // The query answers with the letter of the last executed command, not with its own letter 'A'.
    EXPECT_EQ(core.execute("<</?u", 'A').letter, 'Z');
    core.execute("=K", 'M');
    const auto u = core.execute("<</?u", 'A');
    EXPECT_EQ(u.letter, 'M');
    // The query is neither marked executed nor written to the journal, which holds only "=K".
    EXPECT_FALSE(u.executed);
    EXPECT_EQ(core.journal(), (std::vector<std::string>{"=K"}));
}

// A repeat counts as a duplicate only when letter and command both match. It then gets the stored
// answer and doesn't run, so the total stays 1000. With a new letter or a different command it
// runs: 1000 + 1000 + 100 = 2100, and three journal entries.
TEST_F(CoreTest, SameLetterAndCommandIsAnsweredAgainWithoutExecuting) {
    const auto first = core.execute("=R1/$10", 'B');
    const auto again = core.execute("=R1/$10", 'B');
    EXPECT_TRUE(first.executed);
    EXPECT_TRUE(again.duplicate);
    EXPECT_FALSE(again.executed);
    EXPECT_EQ(again.data, first.data);
    EXPECT_EQ(core.state().receiptTotalCents, 1000);
    // A new letter, or another command with the same letter, is executed.
    core.execute("=R1/$10", 'C');
    core.execute("=R2/$1", 'C');
    EXPECT_EQ(core.state().receiptTotalCents, 2100);
    EXPECT_EQ(core.journal().size(), 3u);

    // A query repeated with the same letter reports the state as it is now.
    core.state().coverOpen = true;
    // Queries are evaluated again even with a repeated letter, so the error follows coverOpen each
    // time.
    EXPECT_EQ(protocol::ReadStatusFields(core.execute("<</?s", 'D').data).errorNumber, 103);
    core.state().coverOpen = false;
    EXPECT_EQ(protocol::ReadStatusFields(core.execute("<</?s", 'D').data).errorNumber, 0);
}

TEST_F(CoreTest, ARefusedCommandIsExecutedWhenRetriedAfterTheCause) {
    core.state().keyLetter = 'X';
    // An error answer starts with "E " and the four-digit error number.
    EXPECT_EQ(core.execute("=R1/$10", 'B').data.substr(0, 6), "E 0042");
    EXPECT_EQ(protocol::ReadStatusFields(core.execute("<</?s", 'C').data).errorNumber, 42);
    core.execute("=C1", 'D');
    core.execute("=K", 'E');
    EXPECT_EQ(protocol::ReadStatusFields(core.execute("<</?s", 'F').data).errorNumber, 0);
    // The refused attempt was not recorded as executed, so the same letter 'B' runs the sale once
    // the key is changed.
    const auto retried = core.execute("=R1/$10", 'B');
    EXPECT_TRUE(retried.executed);
    EXPECT_EQ(core.state().receiptTotalCents, 1000);
}

TEST_F(CoreTest, KeyOutOfRegRefusesDocumentCommandsButNotQueriesOrKeys) {
    // "=C2" sets key letter 'X', under which each document command is refused with 42.
    send("=C2");
    EXPECT_EQ(core.state().keyLetter, 'X');
    for (const char* c : {"=R1/$1", "=T1", "=\"/(TEXT)", "=o", "=k", "=S"}) {
        EXPECT_EQ(protocol::ReadStatusFields(send(c)).errorNumber, 42) << c;
    }
    // Queries, "=K", the display command and a key command are not refused; "=C3" sets key letter
    // 'Z'.
    for (const char* c : {"<</?s", "<</?1", "=K", "=D1/(CIAO)", "=C3"}) {
        EXPECT_NE(send(c)[0], 'E') << c;
    }
    EXPECT_EQ(core.state().keyLetter, 'Z');
    EXPECT_EQ(core.state().displayLines[0], "CIAO");
}

TEST_F(CoreTest, ReceiptOpensOnASaleAndClosesOnACoveringPayment) {
    // The first sale opens document 1. 10,00 plus 2 x 2,50 makes 15,00 due. "=T1/$5" pays 5,00 and
    // the receipt stays open. "=T3" without an amount pays the rest and closes it, adding 1500 to
    // the daily and grand totals.
    send("=R1/$10");
    EXPECT_EQ(core.state().receiptState, kReceiptOpen);
    EXPECT_EQ(core.state().documentNumber, 1);
    send("=R2/$2.5/*2");
    send("=T1/$5");
    EXPECT_EQ(core.state().receiptState, kReceiptOpen);  // 15,00 due, 5,00 paid
    EXPECT_EQ(core.state().dailyTotalCents, 0);
    send("=T3");
    EXPECT_EQ(core.state().receiptState, kNoDocument);
    EXPECT_EQ(core.state().dailyTotalCents, 1500);
    EXPECT_EQ(core.state().grandTotalCents, 1500);
    // Counter answers give the query character, a sign and twelve digits of cents.
    EXPECT_EQ(send("<</?1").substr(0, 14), "1+000000001500");
    EXPECT_EQ(send("<</?8").substr(0, 14), "8+000000001500");

    // A payment with nothing open is refused.
    EXPECT_EQ(protocol::ReadStatusFields(send("=T1")).errorNumber, kErrorWrongState);
}

TEST_F(CoreTest, DiscountsReturnsAndVoidsMoveTheirTotals) {
    // 10,00 less 10% is 9,00. Adding 20,00 makes 29,00, and 4,00 off the subtotal leaves 25,00.
    // The returned 5,00 brings it to 20,00, and it is also counted in returnsTotalCents.
    send("=R1/$10");
    send("=%-/*10");  // on the item: -1,00
    send("=R2/$20");
    send("=S");
    send("=V-/*4");  // on the subtotal: 29,00 - 4,00
    send("=r");
    send("=R3/$5");  // returned item
    EXPECT_EQ(core.state().receiptTotalCents, 2000);
    send("=T1");
    EXPECT_EQ(core.state().dailyTotalCents, 2000);
    EXPECT_EQ(core.state().returnsTotalCents, 500);

    send("=R1/$7");
    // Voiding adds the receipt's 7,00 to voidedTotalCents and leaves the daily total alone, yet it
    // still uses up document number 2.
    send("=k");
    EXPECT_EQ(core.state().receiptState, kNoDocument);
    EXPECT_EQ(core.state().voidedTotalCents, 700);
    EXPECT_EQ(core.state().dailyTotalCents, 2000);
    EXPECT_EQ(send("<</?k").substr(0, 14), "k+000000000700");
    EXPECT_EQ(core.state().documentNumber, 2);
}

TEST_F(CoreTest, NonFiscalDocumentAndInvoiceUseTheirOwnStates) {
    // "=o" opens a non-fiscal document, in which sales are refused. "=c" closes it, and closes an
    // invoice opened by "=A" header lines and "=F" as well. Both documents print on the paper
    // roll.
    send("=o");
    EXPECT_EQ(core.state().receiptState, kNonFiscalOpen);
    EXPECT_EQ(protocol::ReadStatusFields(send("=R1/$1")).errorNumber, kErrorWrongState);
    send("=\"/(RIGA DI TESTO)");
    send("=c");
    EXPECT_EQ(core.state().receiptState, kNoDocument);

    send("=A/$1/(ROSSI SRL)");
    send("=F/*4");
    EXPECT_EQ(core.state().receiptState, kInvoiceOpen);
    send("=c");
    EXPECT_EQ(core.state().receiptState, kNoDocument);
    const std::string roll = core.paper().text();
    EXPECT_NE(roll.find("RIGA DI TESTO"), std::string::npos);
    EXPECT_NE(roll.find("ROSSI SRL"), std::string::npos);
}

TEST_F(CoreTest, DailyClosureCountsAndStartsANewDay) {
    // After the first receipt is paid, a new sale opens a second receipt, and closure is refused
    // while it is open. Paying and then "=C10" counts one closure, resets the document number and
    // daily total, and keeps the grand total at 1000 + 100 = 1100.
    send("=R1/$10");
    send("=T1");
    EXPECT_EQ(protocol::ReadStatusFields(send("=R1/$1")).kind, protocol::StatusFields::Kind::Ok);
    // Not with a receipt open.
    EXPECT_EQ(protocol::ReadStatusFields(send("=C10")).errorNumber, kErrorWrongState);
    send("=T1");
    send("=C10");
    EXPECT_EQ(core.state().closureCount, 1);
    EXPECT_EQ(core.state().documentNumber, 0);
    EXPECT_EQ(core.state().dailyTotalCents, 0);
    EXPECT_EQ(core.state().grandTotalCents, 1100);
    EXPECT_EQ(send("<</?7").substr(0, 14), "7+000000000001");
}

TEST_F(CoreTest, NonsenseCommandsAreRefusedOrIgnoredWithoutHarm) {
    const char* const commands[] = {
        "=R1/$99999999999999999999",
        "=R1/$9999999.99/*99999.999",
        "=R1/$1/*0",
        "=R1/$-5",
        "=R1/$1,5",
        "=%-/*1e9",
        "=V+/*abc",
        "=%x/*10",
        "=T0",
        "=T99999999999",
        "=T1/$",
        "=C99999999999999",
        "=C",
        "=D9",
        ">>/?d/$999999/*999999",
        "=A/$9/(X)",
        "=F/*5/$x",
        "=\"",
        "=\"/(",
        "<</?",
        "<<",
        "=",
        "/",
        "///(((",
        ":=",
        "=k/&",
        "=r/&/[/]",
    };
    // Each command must be answered with 'O' or 'E', whatever its fields hold.
    for (const char* c : commands) {
        const std::string a = send(c);
        EXPECT_TRUE(a[0] == 'O' || a[0] == 'E') << c << " -> " << a;
    }
    // Lines and receipts that would leave the register's range are refused, so the arithmetic
    // never overflows.
    send("=c");  // "=F/*5/$x" opened an invoice
    EXPECT_EQ(core.state().receiptState, kNoDocument);
    // 9999999,99 times 99999,999 is beyond what one line may reach, so the line is refused.
    const auto huge = protocol::ReadStatusFields(send("=R1/$9999999.99/*99999.999"));
    EXPECT_EQ(huge.errorNumber, kErrorWrongState);
    // Each line is 999999999000 cents. About ten fit under the 10^13 bound, so the total settles
    // between 9 x 10^12 and 10^13 and the remaining lines are refused.
    for (int k = 0; k < 1100; ++k) send("=R1/$9999999.99/*1000");
    EXPECT_LE(core.state().receiptTotalCents, 10000000000000LL);
    EXPECT_GT(core.state().receiptTotalCents, 9000000000000LL);
    send("=S");
    // A 999,99% surcharge on that subtotal is refused, yet the receipt can still be paid.
    EXPECT_EQ(protocol::ReadStatusFields(send("=%+/*999.99")).errorNumber, kErrorWrongState);
    EXPECT_EQ(send("=T1").substr(0, 1), "O");
}

// Each tender prints under the name the command language gives it: a card sale (CARD, =T5)
// must never read "not collected" on the paper roll.
TEST_F(CoreTest, TendersPrintTheNamesOfTheCommandLanguage) {
    struct Case {
        const char* command;
        const char* line;
    };
    const Case cases[] = {
        {"=T1/$1", "CONTANTI                            1,00\n"},
        {"=T3/$1", "ASSEGNI                             1,00\n"},
        {"=T4/$1", "BANCOMAT                            1,00\n"},
        {"=T5/$1", "CARTA DI CREDITO                    1,00\n"},
        {"=T6/$1", "BUONI                               1,00\n"},
        {"=T7/$1", "NON RISCOSSO                        1,00\n"},
        {"=T5/$1/(VISA)", "VISA                                1,00\n"},
    };
    for (const Case& c : cases) {
        // The roll is cleared first, so the search sees only this receipt. The name is padded so
        // that the amount ends at column 40. A '(' modifier replaces the tender's name.
        core.paper().clear();
        send("=R1/$1");
        send(c.command);
        EXPECT_NE(core.paper().text().find(c.line), std::string::npos) << c.command << "\n"
                                                                       << core.paper().text();
    }
}

TEST_F(CoreTest, PaperRollOfASimpleReceipt) {
    // 10,00 plus 3 x 2,50 gives a 17,50 subtotal, and 10% off is 1,75, leaving 15,75. 50,00 in
    // cash gives 34,25 change. The fixed clock and the fixed serial make the whole roll comparable
    // text.
    for (const char* c :
         {"=K", "=R1/$10/(PANE)", "=R2/$2.5/*3", "=s", "=%-/*10", "=\"/(GRAZIE)", "=T1/$50"}) {
        send(c);
    }
    EXPECT_EQ(core.paper().text(),
              "        KALMAR1 VIRTUAL REGISTER\n"
              "         DOCUMENTO COMMERCIALE\n"
              "        di vendita o prestazione\n"
              "----------------------------------------\n"
              "PANE                               10,00\n"
              "  3 x 2,50\n"
              "REPARTO 2                           7,50\n"
              "SUBTOTALE                          17,50\n"
              "SCONTO 10%                         -1,75\n"
              "GRAZIE\n"
              "----------------------------------------\n"
              "TOTALE COMPLESSIVO                 15,75\n"
              "CONTANTI                           50,00\n"
              "RESTO                              34,25\n"
              "----------------------------------------\n"
              "05-12-2026 11:46        DOC.N. 0001-0001\n"
              "RT 96MP1013579\n"
              "\n");
}

}  // namespace
}  // namespace kalmar1::sim
