#pragma once

// The invoice printed on the receipt printer. A command file that opens with an OPFS line is
// rewritten into the same command language: the OPFS line stays, every sale, discount,
// surcharge and payment becomes printed text ("PRNT,:" lines) with the amounts in a
// right-hand column and a VAT letter, followed by the payment totals, the VAT summary per
// rate, the customer's header lines and "CLFS;". The conversion then turns those lines into
// register commands as usual.
//
// Amounts are whole euro cents in 32-bit integers; only the taxable amounts and the VAT of
// the summary are computed in double precision.

#include <cstdint>
#include <string>
#include <vector>

#include "invoice/VatTable.h"

namespace kalmar1::invoice {

// The width the conversion passes: 32 characters per printed line.
inline constexpr int kInvoiceLineWidth = 32;

// What one conversion leaves for the rest of the program; rewritten by every call.
struct InvoiceState {
    // The customer's header: positions 1 to 4 from the OPFS line's ":", "<", "=", ">"
    // fields, then one entry per EXTL line.
    std::vector<std::string> CustomerHeaderLines;
    // The invoice total in cents for the register's invoice opening: the OPFS line's V when
    // given, else the computed total; 0 after a failed call.
    std::int32_t InvoiceTotal = 0;
};

// Local date and time for the optional date-and-time line (the module reads no clock).
struct InvoiceDateTime {
    int day = 1, month = 1, year = 2000, hour = 0, minute = 0;
};

struct InvoiceOptions {
    bool printPaymentLines = true;
    bool printTitle = false;     // "FATTURA Num. n" after the OPFS line
    bool printDateTime = false;  // date and time above the column header
    InvoiceDateTime now;
};

// A step of the conversion that could not be done; the conversion skips it and goes on.
struct InvoiceFailure {
    int number = 0;
    std::string description;
};
inline constexpr int kFailureOverflow = 6;
inline constexpr int kFailureDivisionByZero = 11;
inline constexpr int kFailureTypeMismatch = 13;

// Receives the skipped steps. With the communication trace open the program writes
// InvoiceFailureTraceText after the trace time stamp; otherwise it shows
// InvoiceFailureMessageText in a message box.
class InvoiceFailureReporter {
public:
    virtual ~InvoiceFailureReporter() = default;
    virtual void reportFailure(const InvoiceFailure& failure) = 0;
};

// " --> ConvertFatturaSuScontrino: 11 - Division by zero"
std::string InvoiceFailureTraceText(const InvoiceFailure& failure);
// "11 - Division by zero Riga 0"
std::string InvoiceFailureMessageText(const InvoiceFailure& failure);

// Rewrites the invoice in `input` (the command file's lines, the first one holding OPFS)
// into `output` (cleared first), for printed lines `width` characters wide.
// Returns false when a sale, discount or surcharge needed a VAT rate before any sale's rate
// was found in `vatTable`; `output` is then incomplete and state.InvoiceTotal is 0.
// Steps that fail on the numbers (an amount beyond 32 bits, a subtotal adjustment with no
// sale to spread it over) are skipped and reported; they never end the conversion.
bool ConvertFatturaSuScontrino(const std::vector<std::string>& input,
                               std::vector<std::string>& output, int width,
                               const InvoiceOptions& options, const VatTable& vatTable,
                               InvoiceState& state, InvoiceFailureReporter& reporter);

}  // namespace kalmar1::invoice
