#pragma once

// Numbers and amount texts of the invoice printed on the receipt printer. Amounts are whole
// euro cents; the texts use a decimal comma, as the Italian receipts do.

#include <cstdint>
#include <string>
#include <string_view>

namespace kalmar1::invoice {

// A decimal number read from a host field and scaled to a whole number.
struct ScaledNumber {
    enum class Status {
        Ok,
        NotNumeric,  // empty, or anything but blanks, an optional sign, digits and one "."
        OutOfRange,  // numeric, but the scaled value does not fit 32 bits
    };
    Status status = Status::NotNumeric;
    std::int32_t value = 0;

    bool ok() const { return status == Status::Ok; }
};

// Reads `text` (blanks around it allowed, "." as decimal point, no exponent) and returns its
// value times 10^scale, rounded half to even on the exact decimal digits. "6.105" at scale 0
// gives 6, "1.5" at scale 3 gives 1500, "22" at scale 2 gives 2200.
ScaledNumber ParseScaled(std::string_view text, int scale);

// num / den rounded half to even; den must not be 0.
std::int64_t DivideHalfEven(std::int64_t num, std::int64_t den);

// A double rounded to a whole number, halves to even. The caller checks the range.
double RoundHalfEven(double value);

// Cents as text: 0 gives "0,00", 5 gives "0,05", 150 gives "1,50", 123456 gives "1234,56".
// A negative value is a "-" before the text of its magnitude (-150 gives "-1,50").
std::string CentsText(std::int64_t cents);

// A double number of cents as text: rounded to whole cents (halves to even), then written
// like CentsText. Values beyond what 64 bits hold are written as their nearest limit.
std::string DoubleCentsText(double cents);

}  // namespace kalmar1::invoice
