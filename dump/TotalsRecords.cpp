/*
 * Builds the "|"-separated lines of the totals read-out: data code, description, then a value. The
 * value is taken from the query's answer payload, or is a zero for a failed query. The same code
 * also builds the long form's version line.
 */
#include "dump/TotalsRecords.h"

#include "dump/DecimalText.h"

namespace kalmar1::dump {

std::string TotalsRecord(const TotalsCounter& counter, std::string_view answerPayload,
                         std::string_view decimalSeparator) {
    // Strips one character from each end. A one-character payload leaves an empty value, and an
    // empty payload stays empty.
    std::string_view value = answerPayload;
    if (!value.empty()) value.remove_prefix(1);
    if (!value.empty()) value.remove_suffix(1);

    std::string out = std::string(counter.dataCode) + "|" + counter.description + "|";
    switch (counter.value) {
        case TotalsCounter::Value::Amount:
            out += FormatScaled(value, 2, 2, decimalSeparator);
            break;
        case TotalsCounter::Value::Count:
            out += FormatScaled(value, 0, 0, decimalSeparator);
            break;
        case TotalsCounter::Value::DateTime: {
            // Date and time as the register writes them; without a blank the time is empty.
            const std::size_t blank = value.find(' ');
            // Taking the substring up to npos takes the whole value. A value without a blank
            // therefore becomes the date, and the field after "|" stays empty.
            out += value.substr(0, blank);
            out += '|';
            if (blank != std::string_view::npos) out += value.substr(blank + 1);
            break;
        }
    }
    return out;
}

std::optional<std::string> TotalsFailureRecord(const TotalsCounter& counter,
                                               std::string_view decimalSeparator) {
    if (!counter.failureRecord) return std::nullopt;
    // The zero gets two decimals for an amount and none for a count or a date.
    const int decimals = counter.value == TotalsCounter::Value::Amount ? 2 : 0;
    return std::string(counter.dataCode) + "|" + counter.description + "|" +
           FormatScaled("0", 0, decimals, decimalSeparator);
}

std::string TotalsVersionLine(int major, int minor, int revision) {
    return "Versione " + std::to_string(major) + "." + std::to_string(minor) + ".0." +
           std::to_string(revision);
}

}  // namespace kalmar1::dump
