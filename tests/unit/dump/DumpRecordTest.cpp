/*
 * Checks the formatting that turns one fixed-width register line into a pipe-separated record, the
 * table that names each total by its two-digit index, and the decimal reader behind the amount and
 * quantity fields. FormatDumpRecord runs once per RecordCase through a parameterized suite named
 * after each case. The Line helper builds the input lines field by field, so each case states its
 * type, index, amount, quantity and sign marker separately.
 */
#include <gtest/gtest.h>

#include "dump/DecimalText.h"
#include "dump/DumpRecord.h"
#include "dump/TotalTable.h"

namespace kalmar1::dump {
namespace {

// A dump line laid out as the register writes it: type at 1-2, second number at 3-4, eight
// characters the system does not read, index at 13-14, amount at 15-24, quantity at 25-32,
// then the sign marker (or nothing).
std::string Line(const std::string& type, const std::string& second, const std::string& index,
                 const std::string& amount, const std::string& quantity,
                 const std::string& marker = "") {
    // The fields are joined with no separator, so each argument must have exactly its field's
    // width: a shorter index or amount would shift every later field. The short-line cases are
    // written out by hand for that reason.
    return type + second + "XXXXXXXX" + index + amount + quantity + marker;
}

// name becomes the test's suffix through the name generator of the suite, so each one must be a
// distinct identifier; record is the expected output, empty for a line that gives no record.
struct RecordCase {
    const char* name;
    std::string line;
    std::string separator;
    std::string record;
};

class FormatDumpRecordTest : public testing::TestWithParam<RecordCase> {};

// Worked example, the TotalRecord case: amount 0000012345 reads as 123.45 and quantity 00002500 as
// 2.500, and index 07 prints as 7 and names TOTALE 7 with code 124. A total record puts the index
// before quantity and amount, while a department record puts it last.
TEST_P(FormatDumpRecordTest, GivesTheRecord) {
    const RecordCase& c = GetParam();
    EXPECT_EQ(FormatDumpRecord(c.line, c.separator), c.record);
}

// Marker blank keeps both signs, ! makes the amount negative, a double quote makes the quantity
// negative and # makes both negative. On a VAT line the quantity field is the rate, read with no
// shift and two decimals, and it takes the quantity's sign. Types 02, 06, 07 and 12, a lower-case
// 0b and lines shorter than the type give an empty record, while a line cut off after its type
// still gives a record with zeros.
INSTANTIATE_TEST_SUITE_P(
    Records, FormatDumpRecordTest,
    testing::Values(
        RecordCase{"TotalRecord", Line("01", "00", "07", "0000012345", "00002500", " "), ".",
                   "124|TOTALE 7|7|2.500|123.45"},
        RecordCase{"SecondKindTotal", Line("11", "00", "40", "0000100000", "00000000", " "), ".",
                   "19|TOTALE VENDITE|40|0.000|1000.00"},
        RecordCase{"TotalIndex48KeepsTrailingBlank",
                   Line("01", "00", "48", "0000000100", "00001000", " "), ".",
                   "16|TOTALE RICEVUTE |48|1.000|1.00"},
        RecordCase{"UnknownTotalIndex", Line("01", "00", "99", "0000000005", "00000001", " "), ".",
                   "|?? 99 ??|99|0.001|0.05"},
        RecordCase{"UnknownIndexZero", Line("01", "00", "00", "0000000000", "00000000", " "), ".",
                   "|?? 00 ??|0|0.000|0.00"},
        RecordCase{"Department", Line("04", "00", "03", "0000001250", "00002000", " "), ".",
                   "141|TOT. VEND. REPARTI|2.000|12.50|3"},
        RecordCase{"SecondKindDepartment", Line("14", "00", "12", "0000000001", "00000010", " "),
                   ".", "141|TOT. VEND. REPARTI|0.010|0.01|12"},
        RecordCase{"VatRateIsNotScaled", Line("08", "00", "01", "0000022000", "00000022", " "), ".",
                   "140|TOT. VEND. IVA|22.00|220.00|1"},
        RecordCase{"SecondKindVat", Line("18", "00", "04", "0000000000", "00000000", " "), ".",
                   "140|TOT. VEND. IVA|0.00|0.00|4"},
        RecordCase{"Operator", Line("0B", "05", "02", "0000004550", "00003000", " "), ".",
                   "144|TOT. VEND. OPERATORI|5|3.000|45.50|2"},
        RecordCase{"NegativeAmount", Line("04", "00", "01", "0000000990", "00001000", "!"), ".",
                   "141|TOT. VEND. REPARTI|1.000|-9.90|1"},
        RecordCase{"NegativeQuantity", Line("04", "00", "01", "0000000990", "00001000", "\""), ".",
                   "141|TOT. VEND. REPARTI|-1.000|9.90|1"},
        RecordCase{"BothNegative", Line("04", "00", "01", "0000000990", "00001000", "#"), ".",
                   "141|TOT. VEND. REPARTI|-1.000|-9.90|1"},
        RecordCase{"TotalBothNegative", Line("01", "00", "36", "0000000200", "00002000", "#"), ".",
                   "12|STORNI|36|-2.000|-2.00"},
        RecordCase{"VatRateTakesTheQuantitySign",
                   Line("08", "00", "02", "0000001000", "00000010", "\""), ".",
                   "140|TOT. VEND. IVA|-10.00|10.00|2"},
        RecordCase{"OperatorBothNegative", Line("0B", "01", "01", "0000000100", "00001000", "#"),
                   ".", "144|TOT. VEND. OPERATORI|1|-1.000|-1.00|1"},
        RecordCase{"CommaSeparator", Line("01", "00", "45", "0001234567", "00012345", " "), ",",
                   "51|TOTALE GENERALE|45|12,345|12345,67"},
        RecordCase{"LineWithoutMarker", Line("04", "00", "09", "0000000001", "00000001"), ".",
                   "141|TOT. VEND. REPARTI|0.001|0.01|9"},
        RecordCase{"ShortLineLacksQuantity", "04000000000003000000150", ".",
                   "141|TOT. VEND. REPARTI|0.000|1.50|3"},
        RecordCase{"ShortLineLacksEverything", "04", ".", "141|TOT. VEND. REPARTI|0.000|0.00|0"},
        RecordCase{"ShortTotalLine", "01000000000048", ".", "16|TOTALE RICEVUTE |48|0.000|0.00"},
        RecordCase{"TypeGivingNoRecord02", Line("02", "00", "01", "0000000100", "00001000", " "),
                   ".", ""},
        RecordCase{"TypeGivingNoRecord06", Line("06", "00", "01", "0000000100", "00001000", " "),
                   ".", ""},
        RecordCase{"TypeGivingNoRecord07", Line("07", "00", "01", "0000000100", "00001000", " "),
                   ".", ""},
        RecordCase{"TypeGivingNoRecord12", Line("12", "00", "01", "0000000100", "00001000", " "),
                   ".", ""},
        RecordCase{"LowerCaseOperatorType", Line("0b", "05", "02", "0000004550", "00003000", " "),
                   ".", ""},
        RecordCase{"EmptyLine", "", ".", ""}, RecordCase{"OneCharacter", "0", ".", ""},
        RecordCase{"SequenceLetterPiece", "K", ".", ""}),
    [](const testing::TestParamInfo<RecordCase>& p) { return p.param.name; });

// index is the two-character text the line carries; dataCode is empty for an index with no name.
struct TotalNameCase {
    const char* index;
    const char* description;
    const char* dataCode;
};

TEST(TotalNameByIndex, WholeTable) {
    const TotalNameCase cases[] = {
        {"01", "TOTALE 1", "124"},
        {"09", "TOTALE 9", "124"},
        {"84", "TOTALE 10", "124"},
        {"10", "ENTRATE 1", "133"},
        {"14", "ENTRATE 5", "133"},
        {"15", "PRELIEVI 1", "135"},
        {"17", "PRELIEVI 3", "135"},
        {"18", "SCONTO %1", "145"},
        {"20", "SCONTO %3", "145"},
        {"21", "DEDUZIONE 1", "146"},
        {"23", "DEDUZIONE 3", "146"},
        {"24", "MAGGIORAZIONE 1", "148"},
        {"25", "VALUTA 1", "149"},
        {"27", "VALUTA 3", "149"},
        {"34", "DEPOSITO 1", "137"},
        {"35", "ADDEBITO 1", "139"},
        {"36", "STORNI", "12"},
        {"37", "RESO MERCE", "11"},
        {"38", "ANNULLO", "12"},
        {"39", "ANNULLO SCONTRINO", "12"},
        {"40", "TOTALE VENDITE", "19"},
        {"41", "VENDITE NETTE", "19"},
        {"42", "TOTALE IN CASSA", "52"},
        {"44", "SOMMA DEI TOTALI IN CASSA", "52"},
        {"45", "TOTALE GENERALE", "51"},
        {"47", "TOTALE FATTURE", "15"},
        {"48", "TOTALE RICEVUTE ", "16"},
        {"74", "TOTALE CREDITI", "28"},
        {"77", "MAGGIORAZIONE %1", "147"},
        {"79", "MAGGIORAZIONE %3", "147"},
        {"80", "MAGGIORAZIONE 2 ", "148"},
        {"81", "MAGGIORAZIONE 3 ", "148"},
        {"85", "DEPOSITO 2", "137"},
        {"86", "DEPOSITO 3", "137"},
        {"87", "ADDEBITO 2", "139"},
        {"88", "ADDEBITO 3", "139"},
        // Gaps in the register's numbering, and the edges.
        {"00", "?? 00 ??", ""},
        {"28", "?? 28 ??", ""},
        {"33", "?? 33 ??", ""},
        {"43", "?? 43 ??", ""},
        {"46", "?? 46 ??", ""},
        {"82", "?? 82 ??", ""},
        {"89", "?? 89 ??", ""},
        {"99", "?? 99 ??", ""},
    };
    for (const auto& c : cases) {
        const TotalName name = TotalNameByIndex(c.index);
        EXPECT_EQ(name.description, c.description) << c.index;
        EXPECT_EQ(name.dataCode, c.dataCode) << c.index;
    }
}

// shift moves the decimal point that many digits to the left, and decimals is how many digits are
// printed. A 5 in the first dropped digit rounds up, so 999 with shift 3 and two decimals is
// 0.999, shown as 1.00.
struct DecimalCase {
    const char* text;
    int shift;
    int decimals;
    const char* expected;
};

// Reading skips leading blanks, takes one sign and stops at the first character that is neither a
// digit nor a point: 12AB34 reads as 12 and abc as 0. Minus zero prints without a sign, and twenty
// nines still come out whole, which is beyond the range of a 64-bit integer.
TEST(FormatScaled, ReadsAndScalesLikeTheRegisterFields) {
    const DecimalCase cases[] = {
        {"0000012345", 2, 2, "123.45"},
        {"0000000005", 2, 2, "0.05"},
        {"0000000000", 2, 2, "0.00"},
        {"", 2, 2, "0.00"},
        {"00002500", 3, 3, "2.500"},
        {"00000022", 0, 2, "22.00"},
        {"07", 0, 0, "7"},
        {"  12", 0, 0, "12"},
        {"+000001234567", 2, 2, "12345.67"},
        {"-000000001050", 2, 2, "-10.50"},
        {"-0", 2, 2, "0.00"},
        {"12AB34", 0, 0, "12"},
        {"1234.56", 2, 2, "12.35"},  // a payload with its own point is scaled as well
        {"1234.54", 2, 2, "12.35"},
        {"1234.44", 2, 2, "12.34"},
        {"99999999999999999999", 2, 2, "999999999999999999.99"},
        {"999", 3, 2, "1.00"},
        {"5", 3, 2, "0.01"},
        {"4", 3, 2, "0.00"},
        {"0000000012", 0, 0, "12"},
        {"abc", 0, 0, "0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatScaled(c.text, c.shift, c.decimals, "."), c.expected) << c.text;
    }
    // The separator only replaces the point in the output: 123456 with shift 2 gives 1234,56.
    EXPECT_EQ(FormatScaled("123456", 2, 2, ","), "1234,56");
}

}  // namespace
}  // namespace kalmar1::dump
