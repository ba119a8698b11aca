/*
 * Rewrites the host's invoice command lines into the lines that print an invoice on the receipt
 * printer, and works out the invoice total. ConvertFatturaSuScontrino resets the shared
 * InvoiceState, feeds each input line to one Builder, and calls finish() only when no line failed.
 * Builder::line sorts each line by its keywords and hands it to openInvoice, sale, adjustment,
 * payment or customerLine. These emit output as they go and keep running totals per VAT entry, for
 * the invoice, for payments and for subtotal adjustments. finish() rewrites the total line,
 * spreads the subtotal adjustments over the VAT entries and writes the payment, VAT and customer
 * header blocks. Arithmetic failures are reported and conversion continues; only a sale with no
 * VAT entry stops it.
 */
#include "invoice/InvoiceConverter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>

#include "conversion/Keywords.h"
#include "conversion/LineInput.h"
#include "conversion/TextLine.h"
#include "invoice/Amounts.h"
#include "invoice/InvoiceLines.h"

namespace kalmar1::invoice {
namespace {

using conversion::FieldValue;
using conversion::FindNoCase;
namespace keys = conversion::keys;

// CustomerHeaderLines is sized to this many slots before conversion; the opening line fills them,
// and courtesy lines are appended after them.
constexpr std::size_t kFirstHeaderFields = 4;

std::string Cut(std::string text, int width) {
    // A negative width counts as 0 and gives an empty text.
    const std::size_t limit = static_cast<std::size_t>(std::max(width, 0));
    if (text.size() > limit) text.resize(limit);
    return text;
}

// The numeric value of a field written back as text: no leading zeros, no trailing
// fraction zeros, a decimal comma.
std::optional<std::string> NumberText(std::string_view text) {
    // ParseScaled is used only to check validity, so a number out of range is still written back.
    // " 007.500" gives "7,5", "+3" gives "3" and "-0.0" gives "0" because the sign of a zero is
    // dropped.
    if (ParseScaled(text, 0).status == ScaledNumber::Status::NotNumeric) return std::nullopt;
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    std::string sign;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        if (text.front() == '-') sign = "-";
        text.remove_prefix(1);
    }
    const std::size_t dot = text.find('.');
    std::string_view whole = text.substr(0, dot);
    std::string_view fraction =
        dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
    while (!whole.empty() && whole.front() == '0') whole.remove_prefix(1);
    while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);
    std::string out = whole.empty() ? "0" : std::string(whole);
    if (!fraction.empty()) out += "," + std::string(fraction);
    if (out == "0") sign.clear();
    return sign + out;
}

// A printed text of an invoice runs from ",:" to a following ",H" and may hold commas: it is
// normalised as one text field, and the fields from ",H" on as fields.
std::string PrintLine(const conversion::LineInput& line, int body) {
    const std::string& raw = line.raw();
    const std::size_t at = raw.find(keys::kFieldText);
    // Without a text field the whole line is normalised as command fields.
    if (at == std::string::npos) {
        return conversion::NormalizeCommandLine(raw, static_cast<std::size_t>(body));
    }
    const std::string text = line.WrittenField(keys::kFieldText).value_or("");
    const std::size_t h = FindNoCase(raw, keys::kFieldH, at + keys::kFieldText.size());
    const std::string_view word = keys::KeywordOf(keys::kPrint);
    // The fields from ",H" on are normalised behind the print keyword, so they read as a command,
    // and the keyword is then cut off again. With no ",H", only ";" follows the keyword.
    const std::string fields = conversion::NormalizeCommandLine(
        std::string(word) + (h == std::string::npos ? std::string(";") : raw.substr(h)),
        static_cast<std::size_t>(body));
    return PrintedText(conversion::NormalizeFieldText(text, static_cast<std::size_t>(body)) +
                       fields.substr(word.size()));
}

struct PaymentKind {
    std::string_view label;
    bool paid;  // false: credit and tickets, which are not collected now
};

// The working state of one conversion.
class Builder {
public:
    // Holds references to the caller's output, options, VAT table, state and reporter, so the
    // builder must not outlive them. body_ is the text width derived once from the line width.
    Builder(std::vector<std::string>& out, int width, const InvoiceOptions& options,
            const VatTable& table, InvoiceState& state, InvoiceFailureReporter& reporter)
        : out_(out),
          width_(width),
          body_(BodyWidth(width)),
          options_(options),
          table_(table),
          state_(state),
          reporter_(reporter) {}

    // False: a booking needed a VAT rate and none had been found yet.
    bool line(const std::string& raw);
    // Runs once, and only after every line has succeeded; it appends all closing blocks.
    void finish();

    // A numeric V on the opening line takes the place of the computed total, even when it does not
    // match the bookings.
    std::int32_t finalTotal() const { return declaredGiven_ ? declaredTotal_ : invoiceTotal_; }

private:
    // Only reports; each caller decides afterwards whether the line still books anything.
    void fail(int number, const char* description) {
        reporter_.reportFailure(InvoiceFailure{number, description});
    }
    void overflow() { fail(kFailureOverflow, "Overflow"); }

    void emit(std::string line) { out_.push_back(std::move(line)); }
    // Keywords are recognised anywhere in the line as written, outside its text, in any case.
    bool has(std::string_view keyword) const { return line_.HasWritten(keyword); }
    void columnHeaderBlock();
    void openInvoice();
    bool sale();
    bool adjustment();
    bool payment();
    void customerLine();
    void spreadSubtotalAdjustment();
    void vatSummary();

    std::vector<std::string>& out_;
    const int width_;
    const int body_;
    const InvoiceOptions& options_;
    const VatTable& table_;
    InvoiceState& state_;
    InvoiceFailureReporter& reporter_;
    conversion::LineInput line_;

    // Booked cents per VAT table entry. Sales and item adjustments add to it at once; subtotal
    // adjustments are added only in finish().
    std::array<std::int32_t, kVatEntries> rateTotals_{};
    // The entry of the last booked sale, -1 before any. A sale without a known rate reuses it, and
    // item adjustments are booked to it.
    int vatIndex_ = -1;
    // Printed beside each sale amount; it is empty when the sale reused the previous entry.
    std::string vatLetter_;
    // invoiceTotal_ includes every adjustment, while itemsTotal_ holds sales only and is the base
    // for spreading subtotal adjustments.
    std::int32_t invoiceTotal_ = 0;
    std::int32_t itemsTotal_ = 0;
    // Both hold positive amounts; the sign is applied when the adjustment is spread.
    std::int32_t subtotalDiscounts_ = 0;
    std::int32_t subtotalSurcharges_ = 0;
    // paid_ holds the collected kinds (cash, cheque, card, bank); notPaid_ holds credit and
    // tickets.
    std::int32_t paid_ = 0;
    std::int32_t notPaid_ = 0;
    std::int32_t declaredTotal_ = 0;
    bool declaredGiven_ = false;
    std::string invoiceNumber_ = "1";
    // Set by each opening line. The first sale, operator line or date line then prints the column
    // header block, which clears it.
    bool headerPending_ = false;
    // Until the first payment, print lines are passed on and the total line has not been written
    // yet.
    bool beforeFirstPayment_ = true;
    std::optional<std::size_t> totalLine_;  // where "TOT. FATTURA EURO" stands in the output
    // The sum of the unrounded taxable amounts of rates 1 and above; it is rounded only when
    // printed.
    double taxableTotal_ = 0;
    std::int64_t taxedTotal_ = 0;  // rate totals that carry VAT: taxable total + VAT total
};

// a + b in 32 bits, or nothing when it does not fit.
std::optional<std::int32_t> Sum(std::int64_t a, std::int64_t b) {
    // Called with 32-bit totals and amounts widened to 64 bits, so the addition stays within 64
    // bits. Sum(x, 0) is used only as a range check.
    const std::int64_t s = a + b;
    if (s > std::numeric_limits<std::int32_t>::max() ||
        s < std::numeric_limits<std::int32_t>::min()) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(s);
}

void Builder::columnHeaderBlock() {
    if (options_.printDateTime) {
        const InvoiceDateTime& t = options_.now;
        emit(DateTimeLine(t.day, t.month, t.year, t.hour, t.minute));
    }
    emit(ColumnHeaderLine(width_));
    emit(BlankLine(width_));
    // Clearing the flag means the block prints at most once after each opening line.
    headerPending_ = false;
}

void Builder::openInvoice() {
    // The opening line is read as the host wrote it: its header texts go to the register.
    const std::string& line = line_.raw();
    if (const auto n = line_.WrittenField(keys::kFieldN)) {
        // An N that is not numeric falls back to "1".
        invoiceNumber_ = NumberText(*n).value_or("1");
    } else {
        invoiceNumber_ = "1";
    }
    const auto v = line_.WrittenField(keys::kFieldV);
    if (v) {
        // A V that is not a number declares nothing: the computed total stands.
        const ScaledNumber declared = ParseScaled(*v, 0);
        // A V out of range is reported and then counts as not given, because declared.ok() is
        // false.
        if (declared.status == ScaledNumber::Status::OutOfRange) overflow();
        declaredGiven_ = declared.ok();
        declaredTotal_ = declared.ok() ? declared.value : 0;
    }
    static constexpr std::array<std::string_view, kFirstHeaderFields> kHeaderKeys = {
        keys::kFieldText, keys::kFieldHeader2, keys::kFieldHeader3, keys::kFieldReference};
    // Slots 0 to 3 are overwritten, cut to the body width. A second opening line replaces them and
    // keeps any courtesy lines after slot 3.
    for (std::size_t i = 0; i < kFirstHeaderFields; ++i) {
        state_.CustomerHeaderLines[i] = Cut(line_.WrittenField(kHeaderKeys[i]).value_or(""), body_);
    }

    // The opening line is passed on as written. Without a V, the V field with value 0 is added
    // before a trailing ";", or at the end when there is no ";".
    if (v) {
        emit(line);
    } else if (!line.empty() && line.back() == ';') {
        emit(line.substr(0, line.size() - 1) + std::string(keys::kFieldV) + "0;");
    } else {
        // The register's invoice opening needs a V; a line without the optional ";" gets it
        // too.
        emit(line + std::string(keys::kFieldV) + "0");
    }
    if (options_.printTitle) emit(TitleLine(invoiceNumber_));
    headerPending_ = true;
}

bool Builder::sale() {
    if (headerPending_) columnHeaderBlock();

    std::int32_t rate = 0;
    if (const auto i = line_.Field(keys::kFieldI)) {
        const ScaledNumber n = ParseScaled(*i, 2);
        if (n.status == ScaledNumber::Status::OutOfRange) {
            overflow();
            return true;
        }
        if (n.ok()) rate = n.value;
    }
    const std::string description = line_.Field(keys::kFieldText).value_or("");

    std::string quantityText = "1";
    // The quantity is in thousandths, 1000 when there is no Q. The printed quantity keeps the
    // host's digits with a comma instead of the point.
    std::int32_t thousandths = 1000;
    if (const auto q = line_.Field(keys::kFieldQ)) {
        const ScaledNumber n = ParseScaled(*q, 3);
        if (n.status == ScaledNumber::Status::OutOfRange) {
            overflow();
            return true;
        }
        if (!n.ok()) {
            fail(kFailureTypeMismatch, "Type mismatch");
            return true;
        }
        quantityText = *q;
        std::replace(quantityText.begin(), quantityText.end(), '.', ',');
        thousandths = n.value;
    }

    std::int32_t price = 0;
    // The price is in whole cents; a non-numeric P counts as 0.
    if (const auto p = line_.Field(keys::kFieldP)) {
        const ScaledNumber n = ParseScaled(*p, 0);
        if (n.status == ScaledNumber::Status::OutOfRange) {
            overflow();
            return true;
        }
        if (n.ok()) price = n.value;
    }

    // Price times quantity over 1000, rounded half to even. Price 199 at quantity 1500 gives
    // 298500/1000, which is 298 with remainder 500, an exact half on an even 298, so the amount is
    // 298.
    const std::int64_t amount64 =
        DivideHalfEven(static_cast<std::int64_t>(price) * thousandths, 1000);
    const auto amount = Sum(amount64, 0);
    if (!amount) {
        overflow();
        return true;
    }

    const int found = FindVatIndex(table_, rate);
    // A rate that is not in the table falls back to the entry of the previous sale. With no
    // earlier sale, the whole conversion fails.
    const int index = found >= 0 ? found : vatIndex_;
    if (index < 0) return false;

    const auto rateTotal = Sum(rateTotals_[static_cast<std::size_t>(index)], *amount);
    const auto invoiceTotal = Sum(invoiceTotal_, *amount);
    const auto itemsTotal = Sum(itemsTotal_, *amount);
    // All three sums are checked before any is stored, so an overflowing sale books nothing and
    // prints nothing.
    if (!rateTotal || !invoiceTotal || !itemsTotal) {
        overflow();
        return true;
    }

    emit(QuantityLine(quantityText, CentsText(price)));
    vatIndex_ = index;
    vatLetter_ = found >= 0 ? VatLetter(found) : std::string();
    rateTotals_[static_cast<std::size_t>(index)] = *rateTotal;
    invoiceTotal_ = *invoiceTotal;
    itemsTotal_ = *itemsTotal;
    emit(AmountLine(description, CentsText(*amount), width_, vatLetter_));
    return true;
}

// Item and subtotal discounts and surcharges; false when the line is none of them.
bool Builder::adjustment() {
    struct Kind {
        std::string_view key;
        std::string_view label;
        int sign;     // +1 surcharge, -1 discount
        bool onItem;  // booked to the last sale's rate, else kept for the spreading
    };
    static constexpr std::array<Kind, 4> kKinds = {{
        {keys::kCoupon, "SCONTO SU ITEM", -1, true},
        {keys::kSubtotalDiscount, "SCONTO SU SUBT.", -1, false},
        {keys::kItemSurcharge, "MAGG. SU ITEM", +1, true},
        {keys::kSubtotalSurcharge, "MAGG. SU SUBT.", +1, false},
    }};
    // The first kind in table order whose keyword the line holds wins.
    const auto kind =
        std::find_if(kKinds.begin(), kKinds.end(), [&](const Kind& k) { return has(k.key); });
    if (kind == kKinds.end()) return false;

    const auto v = line_.Field(keys::kFieldV);
    // Without a V, or with a non-numeric one, the line is used up but books and prints nothing.
    if (!v) return true;
    const ScaledNumber value = ParseScaled(*v, 0);
    if (value.status == ScaledNumber::Status::OutOfRange) overflow();
    if (!value.ok()) return true;

    const std::int64_t signedValue = static_cast<std::int64_t>(kind->sign) * value.value;
    const auto invoiceTotal = Sum(invoiceTotal_, signedValue);
    std::optional<std::int32_t> booked;
    if (kind->onItem) {
        // Only reached with vatIndex_ at 0 or above, because line() calls adjustment() only after
        // a sale has set it.
        booked = Sum(rateTotals_[static_cast<std::size_t>(vatIndex_)], signedValue);
    } else {
        // Subtotal kinds keep the positive amount in their own sum. The sign goes into
        // invoiceTotal_ now and into the rate totals in finish().
        booked = Sum(kind->sign < 0 ? subtotalDiscounts_ : subtotalSurcharges_, value.value);
    }
    if (!invoiceTotal || !booked) {
        overflow();
        return true;
    }
    invoiceTotal_ = *invoiceTotal;
    if (kind->onItem) {
        rateTotals_[static_cast<std::size_t>(vatIndex_)] = *booked;
    } else {
        (kind->sign < 0 ? subtotalDiscounts_ : subtotalSurcharges_) = *booked;
    }
    // A text field on the line replaces the default label, and the amount is printed without a
    // sign for every kind.
    const std::string label = line_.Field(keys::kFieldText).value_or(std::string(kind->label));
    emit(AmountLine(label, CentsText(value.value), width_));
    return true;
}

// Payment lines; false when the line is none.
bool Builder::payment() {
    std::optional<PaymentKind> kind;
    // The order of the tests decides the kind: a line holding both the cash and card keywords
    // counts as cash. BANCOMAT needs the tender keyword together with the bank prefix.
    if (has(keys::kCash) || line_.StartsWith(keys::kTenderCash)) {
        kind = PaymentKind{"CONTANTI", true};
    } else if (has(keys::kCheque) || line_.StartsWith(keys::kTenderCheque)) {
        kind = PaymentKind{"ASSEGNI", true};
    } else if (has(keys::kCard) || line_.StartsWith(keys::kTenderCard)) {
        kind = PaymentKind{"CARTA CRED.", true};
    } else if (has(keys::kTender) && line_.StartsWith(keys::kTenderBank)) {
        kind = PaymentKind{"BANCOMAT", true};
    } else if (has(keys::kCredit)) {
        kind = PaymentKind{"CREDITO", false};
    } else if (has(keys::kTicket)) {
        kind = PaymentKind{"TICKET", false};
    }
    if (!kind) return false;

    std::int32_t amount = 0;
    std::optional<ScaledNumber> value;
    if (const auto v = line_.Field(keys::kFieldV)) value = ParseScaled(*v, 0);
    if (value && value->status == ScaledNumber::Status::OutOfRange) {
        overflow();
        return true;
    }
    std::int32_t paid = paid_;
    std::int32_t notPaid = notPaid_;
    // A numeric V adds to the paid or not-paid sum, depending on the kind.
    if (value && value->ok()) {
        amount = value->value;
        const auto sum = Sum(kind->paid ? paid_ : notPaid_, amount);
        if (!sum) {
            overflow();
            return true;
        }
        (kind->paid ? paid : notPaid) = *sum;
    } else {
        // Without an amount the payment settles what is still open.
        const auto rest = Sum(invoiceTotal_, -static_cast<std::int64_t>(paid_));
        if (!rest) {
            overflow();
            return true;
        }
        amount = *rest;
        // A collected kind raises paid_ to the total. A credit or ticket line sets notPaid_ to
        // what is still open, replacing any earlier not-paid sum: with total 1000 and 300 paid, a
        // credit line without a V gives notPaid 700.
        if (kind->paid) {
            paid = invoiceTotal_;  // paid + (total - paid)
        } else {
            notPaid = *rest;
        }
    }
    // Stored only after every check has passed, so a failed payment changes neither sum.
    paid_ = paid;
    notPaid_ = notPaid;

    // The first payment closes the item part with a blank line and the total. The total's position
    // is kept so that finish() can rewrite it with the final figure.
    if (beforeFirstPayment_) {
        emit(BlankLine(width_));
        totalLine_ = out_.size();
        emit(TotalLine("TOT. FATTURA EURO", CentsText(finalTotal()), width_));
    }
    const std::string label = line_.Field(keys::kFieldText).value_or(std::string(kind->label));
    // printPaymentLines controls only the printed line; the amounts are booked either way.
    if (options_.printPaymentLines) emit(AmountLine(label, CentsText(amount), width_));
    beforeFirstPayment_ = false;
    return true;
}

void Builder::customerLine() {
    const auto n = line_.Field(keys::kFieldN);
    const auto text = line_.Field(keys::kFieldText);
    // A courtesy line counts only with a numeric N and a text. It is padded with blanks to exactly
    // the body width and added after the opening slots.
    if (!n || !ParseScaled(*n, 0).ok() || !text) return;
    std::string padded = Cut(*text, body_);
    padded.resize(static_cast<std::size_t>(body_), ' ');
    state_.CustomerHeaderLines.push_back(padded);
}

bool Builder::line(const std::string& raw) {
    // Each call replaces line_ with this line, so has() and the Field lookups below refer to it.
    line_.ReadInvoiceLine(raw,
                          conversion::NormalizeCommandLine(raw, static_cast<std::size_t>(body_)));
    // The order of the checks decides how a line is read: an opening line is nothing else.
    if (has(keys::kInvoiceOpen)) {
        openInvoice();
        return true;
    }

    if (has(keys::kOperator)) {
        if (headerPending_) columnHeaderBlock();
        if (const auto c = line_.Field(keys::kFieldC)) {
            // A numeric C is written with at least two digits and then cut to two characters: 5
            // gives "05" and 123 gives "12". A non-numeric C is cut as written.
            std::string digits = *c;
            const ScaledNumber n = ParseScaled(*c, 0);
            if (n.ok()) {
                digits =
                    std::to_string(n.value < 0 ? -static_cast<std::int64_t>(n.value) : n.value);
                if (digits.size() < 2) digits.insert(0, 2 - digits.size(), '0');
                if (n.value < 0) digits.insert(0, "-");
            }
            emit(OperatorLine(digits.substr(0, 2)));
        }
        // An operator line books nothing; the later rules still look at it.
    }
    if (has(keys::kInvoiceClose)) {
        headerPending_ = false;  // "CLFS;" is written at the end
        return true;
    }
    if (has(keys::kInvoiceDate)) {
        // With a text field, the date line takes the place of the header block: the text is
        // printed only with printDateTime, followed by the column header and a blank line.
        if (const auto text = line_.Field(keys::kFieldText)) {
            if (options_.printDateTime) emit(PrintedText(*text));
            emit(ColumnHeaderLine(width_));
            emit(BlankLine(width_));
            headerPending_ = false;
        } else if (headerPending_) {
            columnHeaderBlock();
        }
        return true;
    }
    if (has(keys::kPlu) || has(keys::kSale)) return sale();
    // Adjustments are looked for only after a sale has set vatIndex_. Before that, such lines fall
    // through to payment and the later checks.
    if (vatIndex_ >= 0 && adjustment()) return true;
    if (payment()) return true;
    if (has(keys::kPrint)) {
        // Print lines after the first payment are dropped.
        if (beforeFirstPayment_) emit(PrintLine(line_, body_));
        return true;
    }
    if (has(keys::kCourtesyLine)) customerLine();
    return true;
}

void Builder::spreadSubtotalAdjustment() {
    // The net adjustment is surcharges minus discounts, widened so the subtraction cannot
    // overflow.
    const std::int64_t adjustment =
        static_cast<std::int64_t>(subtotalSurcharges_) - subtotalDiscounts_;
    if (adjustment == 0) return;
    // Reported, and nothing is spread; the rate totals stay as booked.
    if (itemsTotal_ == 0) {
        fail(kFailureDivisionByZero, "Division by zero");
        return;
    }
    for (std::size_t i = 0; i < kVatEntries; ++i) {
        // Each entry gets the adjustment times its share of the sales total. Adjustment -100 on an
        // entry of 300 out of 900 gives -33.33…; at two decimals that is -33.33, then -33 cents,
        // so the entry becomes 267.
        const double share = static_cast<double>(adjustment) * rateTotals_[i] / itemsTotal_;
        // To two decimals first, then to whole cents, both halves to even.
        const double cents = RoundHalfEven(RoundHalfEven(share * 100.0) / 100.0);
        // A value of 4e9 or more counts as overflow before the cast to 64 bits.
        const auto total = std::abs(cents) < 4e9
                               ? Sum(rateTotals_[i], static_cast<std::int64_t>(cents))
                               : std::nullopt;
        if (!total) {
            overflow();
            continue;
        }
        rateTotals_[i] = *total;
    }
}

void Builder::vatSummary() {
    for (int i = 0; i < kVatEntries; ++i) {
        // Sales are booked to the first entry of a rate; an entry repeating an earlier rate
        // holds nothing and would print that rate a second time.
        if (FindVatIndex(table_, table_[static_cast<std::size_t>(i)]) != i) continue;
        const std::int32_t total = rateTotals_[static_cast<std::size_t>(i)];
        // Entries with a zero or negative total print nothing.
        if (total <= 0) continue;
        const std::int32_t rate = table_[static_cast<std::size_t>(i)];
        // A rate of -10000 would divide by zero below; it is reported and the entry skipped.
        if (static_cast<std::int64_t>(rate) + 10000 == 0) {
            fail(kFailureDivisionByZero, "Division by zero");
            continue;
        }
        const std::string letter = VatLetter(i);
        const std::string rateText = CentsText(rate);
        // Taxable amount = total / (1 + rate / 10000): a total of 1220 at rate 2200 gives 1220 ×
        // 10000 / 12200 = 1000.
        const double taxable = static_cast<double>(total) * 10000.0 / (rate + 10000.0);
        // For whole-number rates the branches split cleanly. A rate of 0 or below prints only an
        // exempt line. A rate of 1 and above prints the taxable and VAT lines and counts into both
        // summary totals.
        if (rate < 1) {
            emit(AmountLine("ESENTE " + letter + "=" + rateText + "%", DoubleCentsText(taxable),
                            width_));
        } else {
            emit(AmountLine("IMPONIBILE " + letter + "=" + rateText + "%", DoubleCentsText(taxable),
                            width_));
            taxableTotal_ += taxable;
        }
        if (rate > 0) {
            // The VAT is the rate total less the taxable amount. Written as the rate total less
            // the printed taxable amount it is the same number rounded to the cent, except at
            // an exact half cent, where this way the two printed amounts still add up to the
            // rate total.
            emit(AmountLine("IVA " + letter + "=" + rateText + "%",
                            CentsText(total - static_cast<std::int64_t>(RoundHalfEven(taxable))),
                            width_));
            taxedTotal_ += total;
        }
    }
}

void Builder::finish() {
    // The printed total is the one the register's invoice opening gets, also when a sale
    // follows the first payment.
    if (totalLine_) {
        out_[*totalLine_] = TotalLine("TOT. FATTURA EURO", CentsText(finalTotal()), width_);
    }
    // The spreading must run before vatSummary reads the rate totals.
    emit(BlankLine(width_));
    emit(AmountLine("CORRISP. PAGATO", CentsText(paid_), width_));
    emit(AmountLine("CORRISP. NON PAGATO", CentsText(notPaid_), width_));
    emit(BlankLine(width_));
    spreadSubtotalAdjustment();
    vatSummary();
    emit(BlankLine(width_));
    emit(AmountLine("TOT. IMPONIBILE ", DoubleCentsText(taxableTotal_), width_));
    // TOT. IVA is worked out as for each rate: the taxed total less the rounded taxable total, so
    // the two summary amounts add up to taxedTotal_.
    emit(AmountLine(
        "TOT. IVA ",
        CentsText(taxedTotal_ - static_cast<std::int64_t>(RoundHalfEven(taxableTotal_))), width_));
    emit(BlankLine(width_));
    emit(CustomerHeaderTitleLine());
    // The opening slots come first, then the courtesy lines in input order.
    for (const std::string& text : state_.CustomerHeaderLines) emit(HeaderLine(text));
    emit(CloseLine());
}

}  // namespace

std::string InvoiceFailureTraceText(const InvoiceFailure& failure) {
    return " --> ConvertFatturaSuScontrino: " + std::to_string(failure.number) + " - " +
           failure.description;
}

std::string InvoiceFailureMessageText(const InvoiceFailure& failure) {
    return std::to_string(failure.number) + " - " + failure.description + " Riga 0";
}

bool ConvertFatturaSuScontrino(const std::vector<std::string>& input,
                               std::vector<std::string>& output, int width,
                               const InvoiceOptions& options, const VatTable& vatTable,
                               InvoiceState& state, InvoiceFailureReporter& reporter) {
    // The state is reset before any line is read. On failure, output keeps what was emitted so far
    // and InvoiceTotal is 0.
    output.clear();
    state.InvoiceTotal = 0;
    state.CustomerHeaderLines.assign(kFirstHeaderFields, std::string());
    Builder builder(output, width, options, vatTable, state, reporter);
    for (const std::string& line : input) {
        if (!builder.line(line)) {
            state.InvoiceTotal = 0;
            return false;
        }
    }
    builder.finish();
    // Either the declared V or the computed total, the same figure printed on the total line.
    state.InvoiceTotal = builder.finalTotal();
    return true;
}

}  // namespace kalmar1::invoice
