// Documents: fiscal receipts (sales, returns, discounts, subtotals, payments, voids), return
// and void documents that refer to an earlier document, text lines, non-fiscal documents,
// invoices and cash movements. Totals move when a receipt is paid in full.

#include "tools/sim/CommandTable.h"
#include "tools/sim/RegisterCore.h"

namespace kalmar1::sim {

namespace {

using Kind = RegisterState::DocumentKind;

// Bounds that keep every product of amounts and quantities far inside 64 bits.
constexpr long long kMaxAmountCents = 999999999;        // 9 999 999,99
constexpr long long kMaxQuantity = 99999999;            // 99 999,999 in thousandths
constexpr long long kMaxPercentHundredths = 99999;      // 999,99 %
// Bound for a single line and for the running receipt total, checked in both signs because returns
// and discounts push totals below zero.
constexpr long long kMaxReceiptCents = 10000000000000;  // a line or a receipt total

bool TooLarge(long long cents) {
    return cents > kMaxReceiptCents || cents < -kMaxReceiptCents;
}

bool InRange(const std::optional<long long>& v, long long max) {
    return v && *v >= 0 && *v <= max;
}

// Rounds half away from zero.
long long MulDiv(long long a, long long b, long long div) {
    // With the bounded inputs a*b stays in range (999999999 * 99999999 is about 10^17);
    // MulDiv(250, 1500, 1000) gives (375000 + 500) / 1000 = 375, and p = -1500 with div 1000 gives
    // -2.
    const long long p = a * b;
    return p >= 0 ? (p + div / 2) / div : -((-p + div / 2) / div);
}

void OpenReceipt(RegisterCore& r, Kind kind) {
    RegisterState& s = r.state();
    // Every fiscal document counts, returns and voids included; the daily closure sets the number
    // back to 0.
    ++s.documentNumber;
    s.receiptState = kReceiptOpen;
    s.documentKind = kind;
    s.receiptTotalCents = 0;
    s.receiptPaidCents = 0;
    s.lastItemCents = 0;
    s.afterSubtotal = false;
    s.paymentStarted = false;
    PaperRoll& p = r.paper();
    p.printCentered("KALMAR1 VIRTUAL REGISTER");
    // The rt option picks the heading and a second line by document kind; otherwise every kind
    // prints the same heading.
    if (r.options().rt) {
        p.printCentered("DOCUMENTO COMMERCIALE");
        p.printCentered(kind == Kind::Sale     ? "di vendita o prestazione"
                        : kind == Kind::Return ? "emesso per RESO MERCE"
                                               : "emesso per ANNULLAMENTO");
    } else {
        p.printCentered("SCONTRINO FISCALE");
    }
    p.printRule();
}

void Footer(RegisterCore& r) {
    const RegisterState& s = r.state();
    PaperRoll& p = r.paper();
    const std::string when = r.now().toString("dd-MM-yyyy hh:mm").toStdString();
    const std::string number =
        "DOC.N. " + Digits(s.closureCount + 1, 4) + "-" + Digits(s.documentNumber, 4);
    p.print(when + std::string(PaperRoll::kWidth - when.size() - number.size(), ' ') + number);
    p.print((r.options().rt ? "RT " : "MF ") + r.serialNumber());
    p.print("");
}

// Ends the open fiscal document; a paid one moves the totals of its kind, a voided one only
// the voided total.
void CloseReceipt(RegisterCore& r, bool voided = false) {
    RegisterState& s = r.state();
    if (voided) {
        // Only a voided sale adds to the voided total; voiding a return or void document moves no
        // total at all.
        if (s.documentKind == Kind::Sale) s.voidedTotalCents += s.receiptTotalCents;
    } else {
        switch (s.documentKind) {
            case Kind::Sale:
                s.dailyTotalCents += s.receiptTotalCents;
                s.grandTotalCents += s.receiptTotalCents;
                break;
            case Kind::Return:
                s.returnsTotalCents += s.receiptTotalCents;
                break;
            case Kind::Void:
                s.voidedTotalCents += s.receiptTotalCents;
                break;
        }
    }
    Footer(r);
    // lastItemCents, afterSubtotal, paymentStarted and documentKind are left as they are;
    // OpenReceipt sets them again for the next document.
    s.receiptState = kNoDocument;
    s.receiptTotalCents = 0;
    s.receiptPaidCents = 0;
    s.nextSaleIsReturn = false;
}

// A sale line: department `dept`, unit price in cents, quantity in thousandths.
Outcome Sale(RegisterCore& r, const std::string& dept, long long price, long long quantity,
             const std::optional<std::string>& text) {
    RegisterState& s = r.state();
    // Sales go on a fiscal document of any kind, or open a sale receipt when none is open;
    // non-fiscal documents and invoices refuse them.
    if (s.receiptState == kNonFiscalOpen || s.receiptState == kInvoiceOpen) {
        return Outcome::Error(kErrorWrongState);
    }
    const long long amount = MulDiv(price, quantity, 1000);
    // Both sums are checked because a pending return subtracts the amount instead of adding it.
    if (TooLarge(amount) || TooLarge(s.receiptTotalCents + amount) ||
        TooLarge(s.receiptTotalCents - amount)) {
        return Outcome::Error(kErrorWrongState);
    }
    // Opening comes after the checks, so a refused sale neither prints nor leaves an empty receipt
    // or spends a document number.
    if (s.receiptState == kNoDocument) OpenReceipt(r, Kind::Sale);
    PaperRoll& p = r.paper();
    // Quantity 1500 prints "1,5 x ..."; 2050 gives the fraction "50", padded to "050" and trimmed
    // to "05", so "2,05".
    if (quantity != 1000) {
        std::string q = std::to_string(quantity / 1000);
        if (quantity % 1000 != 0) {
            std::string frac = std::to_string(quantity % 1000);
            frac = std::string(3 - frac.size(), '0') + frac;
            while (frac.back() == '0') frac.pop_back();
            q += "," + frac;
        }
        p.print("  " + q + " x " + FormatCents(price));
    }
    const std::string description = text.value_or("REPARTO " + dept);
    // The flag set by "=r" applies to this one line: its negative amount lowers the receipt total,
    // and returnsTotalCents grows at once, not when the receipt is paid.
    if (s.nextSaleIsReturn) {
        p.printAmount("RESO " + description, -amount);
        s.receiptTotalCents -= amount;
        s.returnsTotalCents += amount;
        s.lastItemCents = -amount;
        s.nextSaleIsReturn = false;
    } else {
        p.printAmount(description, amount);
        s.receiptTotalCents += amount;
        s.lastItemCents = amount;
    }
    // A new line ends the subtotal state, so a following "=%" or "=V" works on this line.
    s.afterSubtotal = false;
    return Outcome::Ok();
}

Outcome SaleOnDepartment(const Command& c, RegisterCore& r) {
    long long price = 100;  // a department's preset price
    long long quantity = 1000;
    if (auto v = c.modifier('$')) {
        auto cents = ParseHundredths(*v);
        if (!InRange(cents, kMaxAmountCents)) return Outcome::Error(kErrorWrongState);
        price = *cents;
    }
    if (auto v = c.modifier('*')) {
        auto q = ParseThousandths(*v);
        // A "*" that does not parse, goes out of range or is zero is refused.
        if (!InRange(q, kMaxQuantity) || *q == 0) return Outcome::Error(kErrorWrongState);
        quantity = *q;
    }
    // An empty number sells on department "1"; a "(" text replaces "REPARTO n" on the paper.
    return Sale(r, c.number.empty() ? "1" : c.number, price, quantity, c.modifier('('));
}

// "=U/*d/$a": a sale on department d with its total amount.
Outcome SaleWithTotal(const Command& c, RegisterCore& r) {
    // The amount is required: without "$" the empty text does not parse and the command is
    // refused.
    auto cents = ParseHundredths(c.modifier('$').value_or(""));
    if (!InRange(cents, kMaxAmountCents)) return Outcome::Error(kErrorWrongState);
    // Here "*" is the department, not a quantity, and the quantity is always one unit.
    return Sale(r, c.modifier('*').value_or("1"), *cents, 1000, c.modifier('('));
}

std::string Reference(const Command& c) {
    // Missing modifiers leave their places blank: only "&" with x gives "RIF. - DEL x".
    return "RIF. " + c.modifier('[').value_or("") + "-" + c.modifier(']').value_or("") + " DEL " +
           c.modifier('&').value_or("");
}

// "=r" alone: the next sale is a returned item. With "/&": a return document.
Outcome Return(const Command& c, RegisterCore& r) {
    RegisterState& s = r.state();
    if (!c.modifier('&')) {
        s.nextSaleIsReturn = true;
        return Outcome::Ok();
    }
    // A return document can only start when no document is open; its lines then come from ordinary
    // sales.
    if (s.receiptState != kNoDocument) return Outcome::Error(kErrorWrongState);
    OpenReceipt(r, Kind::Return);
    r.paper().print(Reference(c));
    return Outcome::Ok();
}

// "=k" alone voids the open receipt. With "/&": a void document for an earlier one.
Outcome Void(const Command& c, RegisterCore& r) {
    RegisterState& s = r.state();
    PaperRoll& p = r.paper();
    if (c.modifier('&')) {
        if (s.receiptState != kNoDocument) return Outcome::Error(kErrorWrongState);
        OpenReceipt(r, Kind::Void);
        p.print(Reference(c));
        return Outcome::Ok();
    }
    // An open fiscal document is printed off with its total negated and closed as voided; a
    // non-fiscal document or invoice just ends without a footer; with nothing open the command
    // does nothing.
    if (s.receiptState == kReceiptOpen) {
        p.printAmount("ANNULLAMENTO", -s.receiptTotalCents);
        p.printCentered("DOCUMENTO ANNULLATO");
        CloseReceipt(r, true);
    } else if (s.receiptState != kNoDocument) {
        p.printCentered("DOCUMENTO ANNULLATO");
        p.print("");
        s.receiptState = kNoDocument;
    }
    return Outcome::Ok();
}

Outcome Subtotal(const Command&, RegisterCore& r) {
    RegisterState& s = r.state();
    // Outside a fiscal document the subtotal is a no-op answered "O", not an error.
    if (s.receiptState != kReceiptOpen) return Outcome::Ok();
    r.paper().printAmount("SUBTOTALE", s.receiptTotalCents);
    s.afterSubtotal = true;
    return Outcome::Ok();
}

// "=%-/*p", "=%+/*p" (percentage) and "=V-/*a", "=V+/*a" (amount): on the last item, or on
// the whole receipt right after a subtotal.
Outcome Adjustment(const Command& c, RegisterCore& r) {
    RegisterState& s = r.state();
    if (s.receiptState != kReceiptOpen) return Outcome::Error(kErrorWrongState);
    const bool percent = c.letter == '%';
    const bool minus = c.number == "-";
    auto value = ParseHundredths(c.modifier('*').value_or(""));
    if (!InRange(value, percent ? kMaxPercentHundredths : kMaxAmountCents) ||
        (c.number != "-" && c.number != "+")) {
        return Outcome::Error(kErrorWrongState);
    }
    const long long base = s.afterSubtotal ? s.receiptTotalCents : s.lastItemCents;
    long long amount = percent ? MulDiv(base, *value, 10000) : *value;
    if (minus) amount = -amount;
    if (TooLarge(s.receiptTotalCents + amount) || TooLarge(s.lastItemCents + amount)) {
        return Outcome::Error(kErrorWrongState);
    }
    std::string label = minus ? "SCONTO" : "MAGGIORAZIONE";
    if (percent) {
        label +=
            " " + (*value % 100 == 0 ? std::to_string(*value / 100) : FormatCents(*value)) + "%";
    }
    r.paper().printAmount(c.modifier('(').value_or(label), amount);
    s.receiptTotalCents += amount;
    // afterSubtotal stays set, so several adjustments in a row may apply to the whole receipt; the
    // last item only moves when it was the base.
    if (!s.afterSubtotal) s.lastItemCents += amount;
    return Outcome::Ok();
}

// The tenders as the host's command language uses them: CASH is 1, CHEQ 3, BANC 4, CARD 5,
// TICK 6, and CRED's payments not collected take 7 and up.
std::string TenderName(int n) {
    switch (n) {
        case 1:
            return "CONTANTI";
        case 3:
            return "ASSEGNI";
        case 4:
            return "BANCOMAT";
        case 5:
            return "CARTA DI CREDITO";
        case 6:
            return "BUONI";
        default:
            // Tender 2 gets a numbered name, "PAGAMENTO 2"; 7 to 30 all print as not collected.
            return n >= 7 ? "NON RISCOSSO" : "PAGAMENTO " + std::to_string(n);
    }
}

// "=T n /$a /(text)": a payment; without an amount it pays what is left. A payment that
// covers the total closes the receipt (cash gives change).
Outcome Payment(const Command& c, RegisterCore& r) {
    RegisterState& s = r.state();
    PaperRoll& p = r.paper();
    int tender = 0;
    for (char ch : c.number) {
        // The 100 bound stops the sum before it can overflow; tenders outside 1 to 30 are refused.
        if (ch < '0' || ch > '9' || tender > 100) return Outcome::Error(kErrorWrongState);
        tender = tender * 10 + (ch - '0');
    }
    if (tender < 1 || tender > 30) return Outcome::Error(kErrorWrongState);
    std::optional<long long> given;
    if (auto v = c.modifier('$')) {
        given = ParseHundredths(*v);
        if (!InRange(given, kMaxAmountCents)) return Outcome::Error(kErrorWrongState);
    }
    const std::string name = c.modifier('(').value_or(TenderName(tender));

    // A pending "=p" or "=e" takes this tender command whatever the receipt state; the tender only
    // names the line, the amount prints unsigned and nothing goes to a receipt.
    if (s.movementPending) {
        p.printCentered(s.movementCents < 0 ? "PRELIEVO" : "VERSAMENTO");
        p.printAmount(name, s.movementCents < 0 ? -s.movementCents : s.movementCents);
        p.print(r.now().toString("dd-MM-yyyy hh:mm").toStdString());
        p.print("");
        s.movementPending = false;
        return Outcome::Ok();
    }
    if (s.receiptState != kReceiptOpen) return Outcome::Error(kErrorWrongState);
    // The grand total line is printed once, at the first payment of the receipt.
    if (!s.paymentStarted) {
        p.printRule();
        p.printAmount("TOTALE COMPLESSIVO", s.receiptTotalCents);
        s.paymentStarted = true;
    }
    const long long due = s.receiptTotalCents - s.receiptPaidCents;
    // Without "$" the rest is paid; once the receipt is paid or overpaid that amount is 0.
    const long long amount = given.value_or(due > 0 ? due : 0);
    p.printAmount(name, amount);
    s.receiptPaidCents += amount;
    // Tender 5 adds every payment to the credit total, partial ones included, and a later void of
    // the receipt does not take it back.
    if (tender == 5) s.creditTotalCents += amount;
    // Total 1250 paid with "$20" gives 2000 >= 1250: change 750 prints as RESTO and the receipt
    // closes; a total of 0 or below closes at the first payment.
    if (s.receiptPaidCents >= s.receiptTotalCents) {
        const long long change = s.receiptPaidCents - s.receiptTotalCents;
        if (change > 0) p.printAmount("RESTO", change);
        p.printRule();
        CloseReceipt(r);
    }
    return Outcome::Ok();
}

// The text-line command, with its special kinds.
Outcome Text(const Command& c, RegisterCore& r) {
    PaperRoll& p = r.paper();
    const std::string text = c.modifier('(').value_or("");
    if (auto kind = c.modifier('?')) {
        // "?C" and "?L" add a caption; any other "?" kind prints the text alone.
        if (*kind == "C") {
            p.print("C.F. CLIENTE: " + text);
        } else if (*kind == "L") {
            p.print("CODICE LOTTERIA: " + text);
        } else {
            p.print(text);
        }
    } else if (auto type = c.modifier('$')) {
        // Type "11" is shown as a QR code, any other "$" value as a barcode of that type.
        p.print((*type == "11" ? "[QR CODE] " : "[CODICE A BARRE " + *type + "] ") + text);
    } else {
        p.print(text);
    }
    return Outcome::Ok();
}

Outcome OpenNonFiscal(const Command&, RegisterCore& r) {
    RegisterState& s = r.state();
    if (s.receiptState != kNoDocument) return Outcome::Error(kErrorWrongState);
    s.receiptState = kNonFiscalOpen;
    r.paper().printCentered("DOCUMENTO NON FISCALE");
    r.paper().printRule();
    return Outcome::Ok();
}

// "=c" ends a non-fiscal document or an invoice.
Outcome CloseNonFiscal(const Command&, RegisterCore& r) {
    RegisterState& s = r.state();
    // A fiscal receipt cannot be ended here; with nothing open the command is a no-op.
    if (s.receiptState == kReceiptOpen) return Outcome::Error(kErrorWrongState);
    if (s.receiptState == kNoDocument) return Outcome::Ok();
    PaperRoll& p = r.paper();
    p.printRule();
    p.print(r.now().toString("dd-MM-yyyy hh:mm").toStdString());
    p.print("");
    s.receiptState = kNoDocument;
    return Outcome::Ok();
}

// "=p/$a" withdrawal, "=e/$a" deposit: printed when the tender command follows.
Outcome CashMovement(const Command& c, RegisterCore& r) {
    RegisterState& s = r.state();
    if (s.receiptState != kNoDocument) return Outcome::Error(kErrorWrongState);
    auto cents = ParseHundredths(c.modifier('$').value_or(""));
    if (!InRange(cents, kMaxAmountCents)) return Outcome::Error(kErrorWrongState);
    s.movementPending = true;
    // A second movement before the tender replaces the first; withdrawals are stored negative and
    // printed unsigned by Payment.
    s.movementCents = c.letter == 'p' ? -*cents : *cents;
    return Outcome::Ok();
}

Outcome InvoiceHeader(const Command& c, RegisterCore& r) {
    const std::string line = c.modifier('$').value_or("");
    if (line.size() != 1 || line[0] < '1' || line[0] > '5') return Outcome::Error(kErrorWrongState);
    r.state().invoiceHeader[line[0] - '1'] = c.modifier('(').value_or("");
    return Outcome::Ok();
}

Outcome StartInvoice(const Command& c, RegisterCore& r) {
    RegisterState& s = r.state();
    if (s.receiptState != kNoDocument) return Outcome::Error(kErrorWrongState);
    s.receiptState = kInvoiceOpen;
    PaperRoll& p = r.paper();
    p.printCentered("FATTURA");
    // Lines are printed once and cleared, so each invoice needs its own "=A" commands; empty slots
    // print nothing.
    for (auto& line : s.invoiceHeader) {
        if (!line.empty()) p.print(line);
        line.clear();
    }
    // The invoice total comes in whole cents, the unit of every amount of an invoice.
    if (auto amount = c.modifier('$')) {
        if (auto hundredths = ParseHundredths(*amount)) {
            // "$1234" parses as 123400 hundredths, divided to 1234 cents and printed as 12,34; an
            // amount that does not parse prints no line.
            p.printAmount("IMPORTO FATTURA", *hundredths / 100);
        }
    }
    p.printRule();
    return Outcome::Ok();
}

}  // namespace

void AddDocumentCommands(CommandTable& table) {
    // "=%" and "=V" share Adjustment and "=p" and "=e" share CashMovement, each telling them apart
    // by the letter; "=S" and "=s" both print the subtotal.
    table.add("=R", CommandClass::Document, SaleOnDepartment);
    table.add("=U", CommandClass::Document, SaleWithTotal);
    table.add("=r", CommandClass::Document, Return);
    table.add("=k", CommandClass::Document, Void);
    table.add("=S", CommandClass::Document, Subtotal);
    table.add("=s", CommandClass::Document, Subtotal);
    table.add("=%", CommandClass::Document, Adjustment);
    table.add("=V", CommandClass::Document, Adjustment);
    table.add("=T", CommandClass::Document, Payment);
    table.add("=\"", CommandClass::Document, Text);
    table.add("=o", CommandClass::Document, OpenNonFiscal);
    table.add("=c", CommandClass::Document, CloseNonFiscal);
    table.add("=p", CommandClass::Document, CashMovement);
    table.add("=e", CommandClass::Document, CashMovement);
    table.add("=A", CommandClass::Document, InvoiceHeader);
    table.add("=F", CommandClass::Document, StartInvoice);
    // "=v" is accepted and changes nothing.
    table.add("=v", CommandClass::Document,
              [](const Command&, RegisterCore&) { return Outcome::Ok(); });
}

}  // namespace kalmar1::sim
