/*
 * Pins down the text-line helpers by example: GetField's field lookup, NormalizeCommandLine's
 * rewriting of keywords, numbers, codes and text fields, and NormalizeTextLine's lighter handling
 * of PRNT lines. It also covers the case folding shared by FindNoCase, KeywordView and
 * UpperCase1252. Most groups are parameterised tables whose name field becomes the gtest case
 * name. CharacterTables runs every byte from the blank upward through both normalisers. There a
 * command-line text field is upper-cased before its table applies, while a text line keeps its
 * case.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "conversion/TextLine.h"

namespace kalmar1::conversion {
namespace {

// The int is cast to char, so values above 127 give the single raw byte the functions work on.
std::string B(int byte) {
    return std::string(1, static_cast<char>(byte));
}

// inInvoiceBlock switches on the invoice rule for PRNT text; found and value are the expected
// return value and output.
struct FieldCase {
    const char* name;
    bool upperCase;
    std::string line;
    std::string key;
    bool inInvoiceBlock;
    bool found;
    std::string value;
};

class GetFieldTest : public testing::TestWithParam<FieldCase> {};

TEST_P(GetFieldTest, FindsValue) {
    const FieldCase& c = GetParam();
    // Seeded with a non-empty value so the Absent case proves that a miss clears the output.
    std::string value = "stale";
    EXPECT_EQ(GetField(c.upperCase, value, c.line, c.key, c.inInvoiceBlock), c.found);
    EXPECT_EQ(value, c.value);
}

// The key is matched ignoring case, and the value runs to the next comma, semicolon or line end.
// Inside an invoice block, a PRNT text without upper-casing runs on to ",H", or to the line end
// less its final semicolon. So "PRNT,:A, b; c,H1;" gives "A, b; c".
INSTANTIATE_TEST_SUITE_P(
    Cases, GetFieldTest,
    testing::Values(
        FieldCase{"ValueUpToComma", false, "SALE,N3,P2.5;", ",N", false, true, "3"},
        FieldCase{"ValueUpToSemicolon", false, "SALE,N3,P2.5;", ",P", false, true, "2.5"},
        FieldCase{"ValueUpToEnd", false, "SALE,N3,P2.5", ",P", false, true, "2.5"},
        FieldCase{"Absent", false, "SALE,N3;", ",Q", false, false, ""},
        FieldCase{"KeyIgnoresCase", false, "sale,n3,p1;", ",N", false, true, "3"},
        FieldCase{"ValueKeepsCase", false, "PRNT,:Ciao a tutti;", ",:", false, true,
                  "Ciao a tutti"},
        FieldCase{"UpperCaseFlag", true, "PRNT,:Caff" + B(232) + ";", ",:", false, true,
                  "CAFF" + B(200)},
        FieldCase{"FirstOccurrenceCounts", false, "TEND,N1,V5,N2;", ",N", false, true, "1"},
        FieldCase{"EmptyValue", false, "READ,N4,Z;", ",Z", false, true, ""},
        FieldCase{"KeywordKey", false, "SALE,N1;", "SALE,", false, true, "LE"},
        FieldCase{"FlagFieldMatchesLongerField", false, "PLUD,N1,S2;", ",S", false, true, "2"},
        FieldCase{"InvoiceTextRunsToH", false, "PRNT,:A, b; c,H1;", ",:", true, true, "A, b; c"},
        FieldCase{"InvoiceTextToEndLessSemicolon", false, "PRNT,:1,50 EUR;", ",:", true, true,
                  "1,50 EUR"},
        FieldCase{"InvoiceTextWithoutTextField", false, "PRNT,H1;", ",:", true, true, ""},
        FieldCase{"InvoiceRuleOnlyForPrnt", false, "EXTL,:a,b;", ",:", true, true, "a"},
        FieldCase{"InvoiceRuleNotWithUpperCase", true, "PRNT,:a,b;", ",:", true, true, "A"},
        FieldCase{"OutsideInvoiceTextStopsAtComma", false, "PRNT,:a,b;", ",:", false, true, "a"}),
    [](const auto& p) { return std::string(p.param.name); });

struct LineCase {
    const char* name;
    std::string line;
    std::string normalized;
};

class NormalizeCommandLineTest : public testing::TestWithParam<LineCase> {};

TEST_P(NormalizeCommandLineTest, Normalizes) {
    // Every case uses kMaxLineText, whose cut the TextCut case ties to 32 characters.
    EXPECT_EQ(NormalizeCommandLine(GetParam().line, kMaxLineText), GetParam().normalized);
}

// Forty characters, eight past the 32-character cut, so the cut shows.
const std::string kForty = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789ABCD";

// The keyword is cut to four letters and upper-cased, empty parts are dropped, and a semicolon
// ends the line. Q gets three decimals and V two, cut rather than rounded ("Q1.23456" becomes
// "Q1.234", "V2.999" becomes "V2.99"). P drops trailing zeros, and a zero fraction goes for all
// three. Percentages and the fields of PLUD, LOTT, NDCR and DELD stay as typed apart from
// upper-casing.
INSTANTIATE_TEST_SUITE_P(
    Cases, NormalizeCommandLineTest,
    testing::Values(LineCase{"MixedCase", "Sale,N1,p2,q1;", "SALE,N1,P2,Q1;"},
                    LineCase{"LeadingZerosGo", "SALE,N1,P001.5,Q1", "SALE,N1,P1.5,Q1;"},
                    LineCase{"MinusDropped", "SALE,N1,P-2", "SALE,N1,P2;"},
                    LineCase{"PriceLosesTrailingZero", "SALE,N1,P2.50,Q3;", "SALE,N1,P2.5,Q3;"},
                    LineCase{"QuantityThreeDecimals", "SALE,N1,Q0.5", "SALE,N1,Q0.500;"},
                    LineCase{"QuantityCutToThree", "SALE,N1,Q1.23456", "SALE,N1,Q1.234;"},
                    LineCase{"WholeQuantity", "SALE,N1,Q2.0", "SALE,N1,Q2;"},
                    LineCase{"SecondPointEndsNumber", "SALE,N1,P1.2.3", "SALE,N1,P1.2;"},
                    LineCase{"LonePointIsZero", "SALE,N1,P.", "SALE,N1,P0;"},
                    LineCase{"EmptyNumberBecomesOne", "SALE,N,P2", "SALE,N1,P2;"},
                    LineCase{"ReturnFlagStaysEmpty", "SALE,N2,P5,R;", "SALE,N2,P5,R;"},
                    LineCase{"SFlagStaysEmpty", "PLUD,N2,S", "PLUD,N2,S;"},
                    LineCase{"AmountTwoDecimals", "TEND,N1,V10.5", "TEND,N1,V10.50;"},
                    LineCase{"AmountCutToTwo", "CASH,V2.999", "CASH,V2.99;"},
                    LineCase{"WholeAmount", "CASH,V007", "CASH,V7;"},
                    LineCase{"SalePriceNotRewrittenAsAmount", "SALE,N1,V3.5", "SALE,N1,V3.5;"},
                    LineCase{"PercentKeptAsTyped", "DISC,%05.50", "DISC,%05.50;"},
                    LineCase{"TextUpperCasedAndCleaned", "PLUD,N1,P3,Q0.5,:T" + B(232) + " verde;",
                             "PLUD,N1,P3,Q0.500,:TE VERDE;"},
                    LineCase{"Totale", "PLUD,N1,:Totale merce", "PLUD,N1,:TOT.   MERCE;"},
                    LineCase{"TabsRemoved", "PLUD,N1,:a\tb", "PLUD,N1,:AB;"},
                    LineCase{"Ampersand", "PLUD,N1,:B&B", "PLUD,N1,:BeB;"},
                    LineCase{"UmlautWidens", "PLUD,N1,:B" + B(228) + "r", "PLUD,N1,:BAER;"},
                    LineCase{"TextCut", "PLUD,N1,:" + kForty,
                             "PLUD,N1,:" + kForty.substr(0, 32) + ";"},
                    LineCase{"EmptyTextIsBlank", "DISP,N1,:", "DISP,N1,: ;"},
                    LineCase{"TextFieldFromColon", "PLUD,N1,x:abc", "PLUD,N1,:ABC;"},
                    LineCase{"PludCodeExempt", "PLUD,C[ab-12],N1;", "PLUD,C[AB-12],N1;"},
                    LineCase{"SaleCodeFiltered", "SALE,C[ab],N1;", "SALE,C1,N1;"},
                    LineCase{"OperatorCodeRewritten", "OPER,C05;", "OPER,C5;"},
                    LineCase{"CashierCodeNotRewritten", "CLER,C05;", "CLER,C05;"},
                    LineCase{"LotteryCodeExempt", "LOTT,Cab-12", "LOTT,CAB-12;"},
                    LineCase{"ReturnReferenceExempt", "NDCR,D150324,N01230045,>80e12345678;",
                             "NDCR,D150324,N01230045,>80E12345678;"},
                    LineCase{"VoidFieldsExempt", "DELD,D15-03-24,N0001.0002,>POS",
                             "DELD,D15-03-24,N0001.0002,>POS;"},
                    LineCase{"KeywordCut", "SALES,N1", "SALE,N1;"},
                    LineCase{"KeywordWithSemicolon", "TEND;", "TEND;"},
                    LineCase{"FieldsTrimmed", "SALE, N1 , P2 ;", "SALE,N1,P2;"},
                    LineCase{"EmptyPartsDropped", "SALE,,N1,", "SALE,N1;"},
                    LineCase{"FieldOrderKept", "TEND,V5,N2", "TEND,V5,N2;"},
                    LineCase{"EmptyLine", "", ""}),
    [](const auto& p) { return std::string(p.param.name); });

class NormalizeTextLineTest : public testing::TestWithParam<LineCase> {};

TEST_P(NormalizeTextLineTest, Normalizes) {
    EXPECT_EQ(NormalizeTextLine(GetParam().line, kMaxLineText), GetParam().normalized);
}

// Case and commas are kept, characters are translated, the text is cut, and a missing semicolon is
// added. A ",H" field after the text survives the cut. "PRNT,:" comes back unchanged, while
// "PRNT,:;" becomes "PRNT,: ;".
INSTANTIATE_TEST_SUITE_P(
    Cases, NormalizeTextLineTest,
    testing::Values(
        LineCase{"KeepsCase", "PRNT,:T" + B(232) + " verde;", "PRNT,:Te verde;"},
        LineCase{"EmptyTextBecomesBlank", "PRNT,:;", "PRNT,: ;"},
        LineCase{"SemicolonAppended", "PRNT,:Ciao", "PRNT,:Ciao;"},
        LineCase{"TextCut", "PRNT,:" + kForty + ";", "PRNT,:" + kForty.substr(0, 32) + ";"},
        LineCase{"ExactLengthKept", "PRNT,:" + kForty.substr(0, 32),
                 "PRNT,:" + kForty.substr(0, 32) + ";"},
        // Only the text is cut: the line keeps its double height.
        LineCase{"CutKeepsHField", "PRNT,:" + kForty + ",H1;",
                 "PRNT,:" + kForty.substr(0, 32) + ",H1;"},
        LineCase{"InvoiceTotalLineKeepsHField", "PRNT,:TOT. FATTURA EURO        12,20,H1;",
                 "PRNT,:TOT. FATTURA EURO        12,20,H1;"},
        LineCase{"CutBeforeLowerCaseH", "PRNT,:" + kForty + ",h1",
                 "PRNT,:" + kForty.substr(0, 32) + ",h1;"},
        LineCase{"ShortLineUnchanged", "PRNT,:", "PRNT,:"},
        LineCase{"NoTextFieldUnchanged", "PRNT,H1", "PRNT,H1"},
        LineCase{"CommasKept", "PRNT,:a,b;c,H1", "PRNT,:a,b;c,H1;"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(NormalizeTextLine, LongInvoiceOpening) {
    // 130 characters against kMaxInvoiceOpenText, which the expectation ties to a 120-character
    // cut, far longer than an ordinary line's.
    const std::string text(130, 'x');
    EXPECT_EQ(NormalizeTextLine("OPFS,:" + text, kMaxInvoiceOpenText),
              "OPFS,:" + text.substr(0, 120) + ";");
}

// Every byte through both character tables. The text field is upper-cased first, so an
// accented small letter reaches the table as its capital.
TEST(CharacterTables, EveryByte) {
    // A byte missing from this map is expected back unchanged in a text line, since
    // NormalizeTextLine keeps case.
    const std::map<int, std::string> textLine = {
        {128, "E"}, {130, "e"}, {133, "a"}, {135, "c"}, {138, "e"}, {141, "i"}, {149, "o"},
        {151, "u"}, {156, "L"}, {176, "."}, {183, "A"}, {192, "A"}, {193, "A"}, {200, "E"},
        {201, "E"}, {204, "I"}, {205, "I"}, {210, "O"}, {211, "O"}, {217, "U"}, {218, "U"},
        {224, "a"}, {225, "a"}, {232, "e"}, {233, "e"}, {236, "i"}, {237, "i"}, {242, "o"},
        {243, "o"}, {245, " "}, {248, " "}, {249, "u"}, {250, "u"}};
    // A byte missing from this map is expected as the fallback rules in the loop below give it.
    const std::map<int, std::string>
        textField = {{128, "E"},    {130, "e"},    {133, "a"},
                     {135, "c"},    {136, "e"},    {138, "e"},
                     {141, "i"},    {149, "o"},    {151, "u"},
                     {154, "e"},     // š is upper-cased to Š (138) first
                     {156, B(140)},  // œ is upper-cased to Œ, which the table keeps
                     {158, B(142)}, {255, B(159)},  // ž, ÿ upper-cased
                     {192, "A"},    {193, "A"},    {195, "E"},
                     {196, "AE"},   {200, "E"},    {201, "E"},
                     {204, "I"},    {205, "I"},    {210, "O"},
                     {211, "O"},    {214, "OE"},   {217, "U"},
                     {218, "U"},    {220, "UE"},   {224, "A"},
                     {225, "A"},    {227, "E"},    {228, "AE"},
                     {232, "E"},    {233, "E"},    {236, "I"},
                     {237, "I"},    {242, "O"},    {243, "O"},
                     {246, "OE"},   {249, "U"},    {245, B(213)},
                     {248, B(216)},  // õ, ø upper-cased past the table
                     {250, "U"},    {252, "UE"},   {'&', "e"}};
    // Starts at the blank and skips the three separators, since a comma, semicolon or colon would
    // end or restart the field instead of being text.
    for (int byte = 32; byte < 256; ++byte) {
        if (byte == ',' || byte == ';' || byte == ':') continue;
        SCOPED_TRACE(byte);
        const auto line = textLine.find(byte);
        // The byte sits between two letters, so one that maps to nothing or to two letters still
        // shows as a distinct change.
        const std::string lineOut = line == textLine.end() ? B(byte) : line->second;
        EXPECT_EQ(NormalizeTextLine("PRNT,:x" + B(byte) + "x;", kMaxLineText),
                  "PRNT,:x" + lineOut + "x;");

        const auto field = textField.find(byte);
        std::string fieldOut = B(byte);
        if (field != textField.end()) {
            fieldOut = field->second;
        } else if (byte >= 'a' && byte <= 'z') {
            fieldOut = B(byte - 32);
        } else if (byte >= 224 && byte <= 254 && byte != 247) {
            fieldOut = B(byte - 32);
        } else if (byte == '\t') {
            fieldOut = "";
        }
        // Capital X frames the byte here, because the field is upper-cased and a small x would
        // itself change.
        EXPECT_EQ(NormalizeCommandLine("PLUD,:X" + B(byte) + "X", kMaxLineText),
                  "PLUD,:X" + fieldOut + "X;");
    }
}

// The search folds case as UpperCase1252 does, also where it jumps from comma to comma.
TEST(FindNoCase, FoldsCaseLikeTheUpperCase) {
    // The expected position when the key is not found.
    constexpr std::size_t npos = std::string_view::npos;
    const struct Case {
        const char* name;
        std::string text, key;
        std::size_t from, at;
    } cases[] = {
        {"field key", "SALE,N1,S1;", ",S1", 0, 7},
        {"field key in lower case", "sale,s1", ",S1", 0, 4},
        {"field key after an earlier comma", "A,x,B,b", ",B", 0, 3},
        {"field key from a later start", "A,B,b", ",B", 2, 3},
        {"field key cut by the end", "A,", ",S", 0, npos},
        {"keyword in mixed case", "xxPrNt,:a", "PRNT,", 0, 2},
        {"accented letter", "caff" + B(232), "FF" + B(200), 0, 2},
        {"accented capital in the text", B(200) + "x", B(232) + "X", 0, 0},
        {"letter with a capital outside the accents", B(154), B(138), 0, 0},
        {"division sign has no case", B(247), B(215), 0, npos},
        {"key longer than the text", "AB", "ABC", 0, npos},
        {"empty key", "AB", "", 1, 1},
    };
    // The search starts at from, and at is the expected position. An empty key is found at from
    // itself, so "empty key" gives 1. A key that would run past the text's end, such as ",S" in
    // "A,", is not found.
    for (const Case& c : cases) EXPECT_EQ(FindNoCase(c.text, c.key, c.from), c.at) << c.name;
}

// The keyword tests see the line upper-cased with its text blanked out; inside an invoice the
// text of a PRNT line runs to its ",H".
TEST(KeywordView, BlanksTheText) {
    const struct Case {
        const char* name;
        std::string line;
        bool inInvoiceBlock;
        std::string view;
    } cases[] = {
        {"text", "prnt,:cash;", false, "PRNT,:    ;"},
        {"text ends at a comma", "PRNT,:a,b;", false, "PRNT,: ,B;"},
        {"invoice text runs to H", "PRNT,:a,b,H1;", true, "PRNT,:   ,H1;"},
        {"no text", "sale,n1;", false, "SALE,N1;"},
    };
    // Each text character becomes one blank, so "prnt,:cash;" keeps its length with four blanks
    // where "cash" was. Outside an invoice the text ends at the first comma, and what follows it
    // is upper-cased.
    for (const Case& c : cases) {
        EXPECT_EQ(KeywordView(c.line, c.inInvoiceBlock), c.view) << c.name;
    }
}

TEST(UpperCase1252, AccentedLetters) {
    // 247 passes through unchanged, and 255 moves to 159 rather than by the usual step of 32, as
    // the expected string shows.
    EXPECT_EQ(UpperCase1252("abz" + B(232) + B(247) + B(255)), "ABZ" + B(200) + B(247) + B(159));
}

}  // namespace
}  // namespace kalmar1::conversion
