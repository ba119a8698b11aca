/*
 * Turns one fixed-position dump line into a record of fields separated by "|". Field cuts the
 * fields out of the line by their 1-based positions, and DecimalText scales and rounds them. The
 * record type chooses the layout, and totals records take their code and description from
 * TotalTable by index.
 */
#include "dump/DumpRecord.h"

#include "dump/DecimalText.h"
#include "dump/TotalTable.h"

namespace kalmar1::dump {

namespace {

// The characters at positions `from`..`from + length - 1` (counted from 1), as far as the line
// reaches.
std::string_view Field(std::string_view line, std::size_t from, std::size_t length) {
    // A line shorter than `from` gives an empty field, which reads as 0; substr also clamps a
    // field cut short by the end of the line.
    if (line.size() < from) return {};
    return line.substr(from - 1, length);
}

// A whole number field, written without leading zeros.
std::string WholeNumber(std::string_view field) {
    return FormatScaled(field, 0, 0, ".");
}

std::string TwoDigits(const std::string& whole) {
    // Pads a one-digit index to two digits, as in "5" to "05"; longer values are kept as they are.
    return whole.size() < 2 ? std::string(2 - whole.size(), '0') + whole : whole;
}

std::string Join(std::initializer_list<std::string> fields) {
    std::string out;
    bool first = true;
    for (const std::string& f : fields) {
        if (!first) out += '|';
        out += f;
        first = false;
    }
    return out;
}

}  // namespace

std::string FormatDumpRecord(std::string_view line, std::string_view decimalSeparator) {
    const std::string_view type = Field(line, 1, 2);
    const bool totals = type == "01" || type == "11";
    const bool departments = type == "04" || type == "14";
    const bool vat = type == "08" || type == "18";
    const bool operators = type == "0B";
    if (!totals && !departments && !vat && !operators) return {};

    const std::string index = WholeNumber(Field(line, 13, 2));
    // The amount is in hundredths: "0000012345" reads as digits "12345", and a shift of 2 gives
    // "123.45".
    std::string amount = FormatScaled(Field(line, 15, 10), 2, 2, decimalSeparator);
    // VAT records carry a rate where the others carry a quantity: not scaled, two decimals.
    std::string quantity = vat ? FormatScaled(Field(line, 25, 8), 0, 2, decimalSeparator)
                               : FormatScaled(Field(line, 25, 8), 3, 3, decimalSeparator);

    // An empty line has no marker, so both values keep the sign they were read with.
    const char marker = line.empty() ? '\0' : line.back();
    if (marker == '!' || marker == '#') amount.insert(0, "-");
    if (marker == '"' || marker == '#') quantity.insert(0, "-");

    if (totals) {
        const TotalName name = TotalNameByIndex(TwoDigits(index));
        return Join({name.dataCode, name.description, index, quantity, amount});
    }
    if (departments) return Join({"141", "TOT. VEND. REPARTI", quantity, amount, index});
    if (vat) return Join({"140", "TOT. VEND. IVA", quantity, amount, index});
    // Only operator records use positions 3-4, as a second whole number placed after the
    // description.
    const std::string second = WholeNumber(Field(line, 3, 2));
    return Join({"144", "TOT. VEND. OPERATORI", second, quantity, amount, index});
}

}  // namespace kalmar1::dump
