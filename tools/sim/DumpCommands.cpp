// The register's reading side: the reading mode, the table dumps "=C501", "=C503", "=C506",
// "=C508", "=C514" and their resets.
//
// A data function with the key in X position answers with the table as dump lines separated
// by CR LF (DumpText.h); models outside group A answer it only in reading mode. With the key in
// Z position it resets the table and answers "O". In any other position it is refused (42).
//
// The books behind the tables are kept by wrapping the sale and payment handlers of the
// document family: sale lines wait with the open receipt and are booked when it is paid.

#include <algorithm>

#include "tools/sim/CommandTable.h"
#include "tools/sim/DumpText.h"
#include "tools/sim/RegisterCore.h"

namespace kalmar1::sim {

namespace {

constexpr int kVatRates[] = {22, 10, 4, 0};

bool GroupA(const SimOptions& o) {
    if (o.u1Serial) return true;
    for (const char* code : {"T2", "T3", "R8", "U1", "V6", "24"}) {
        if (o.model.find(code) != std::string::npos) return true;
    }
    return false;
}

int Number(const std::string& text, int fallback) {
    if (text.empty() || text.size() > 6) return fallback;
    int n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return fallback;
        n = n * 10 + (c - '0');
    }
    return n;
}

int VatNumber(int department) {
    return (std::max(department, 1) - 1) % 4 + 1;
}

// A document command on a handler registered as a control command: the checks the register
// makes before any document command.
Outcome AsDocument(const Handler& h, const Command& c, RegisterCore& r) {
    if (r.state().keyLetter != 'R') return Outcome::Error(kErrorKeyPosition);
    if (r.printingBlocked() != 0) return Outcome::Error(r.printingBlocked());
    return h(c, r);
}

// Books the lines of a receipt that has just been paid; `total` is the receipt's total, with
// its discounts.
void BookPaidReceipt(RegisterState& s, long long total) {
    DumpBooks& b = s.dumpBooks;
    const bool isReturn = s.documentKind == RegisterState::DocumentKind::Return;
    if (s.documentKind == RegisterState::DocumentKind::Void) {
        b.pending.clear();
        return;
    }
    for (const auto& line : b.pending) {
        const long long cents = isReturn ? -line.cents : line.cents;
        const long long quantity = isReturn ? -line.quantity : line.quantity;
        b.departments[line.department].add(cents, quantity);
        b.departmentsPeriod[line.department].add(cents, quantity);
        const int vat = VatNumber(line.department);
        if (cents < 0) {
            b.vatReturns[vat].add(cents, 0);
        } else {
            b.vat[vat].add(cents, 0);
        }
    }
    (isReturn ? b.returns : b.sales).add(total, 1000);
    b.pending.clear();
}

Handler BookSale(Handler original, bool totalForm) {
    return [original, totalForm](const Command& c, RegisterCore& r) {
        RegisterState& s = r.state();
        DumpBooks& b = s.dumpBooks;
        // The reading-mode switch shares its letter with the sale.
        if (!totalForm && b.chainStep == 3 && (c.text == "=R1" || c.text == "=R0")) {
            b.readingMode = c.text == "=R1";
            b.chainStep = 4;
            return Outcome::Ok();
        }
        const bool opening = s.receiptState == kNoDocument;
        const long long before = opening ? 0 : s.receiptTotalCents;
        const Outcome outcome = totalForm ? original(c, r) : AsDocument(original, c, r);
        if (outcome.error != 0) return outcome;
        if (opening) b.pending.clear();
        const int department = Number(totalForm ? c.modifier('*').value_or("1") : c.number, 1);
        long long quantity = 1000;
        if (!totalForm) {
            if (auto q = c.modifier('*')) quantity = ParseThousandths(*q).value_or(1000);
        }
        const long long cents = s.receiptTotalCents - before;
        b.pending.push_back({department, cents, cents < 0 ? -quantity : quantity});
        return outcome;
    };
}

Handler BookPayment(Handler original) {
    return [original](const Command& c, RegisterCore& r) {
        RegisterState& s = r.state();
        const bool forReceipt = !s.movementPending && s.receiptState == kReceiptOpen;
        const long long total = s.receiptTotalCents;
        const long long due = total - s.receiptPaidCents;
        const Outcome outcome = original(c, r);
        if (outcome.error != 0 || !forReceipt) return outcome;
        long long paid = due > 0 ? due : 0;
        if (auto given = c.modifier('$'))
            paid = std::min(ParseHundredths(*given).value_or(0), paid);
        DumpBooks& b = s.dumpBooks;
        b.operators[Number(s.operatorCode, 1)][Number(c.number, 1)].add(paid, 1000);
        if (s.receiptState == kNoDocument) BookPaidReceipt(s, total);
        return outcome;
    };
}

std::string Lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& l : lines) text += l + "\r\n";
    return text;
}

// Every table opens with a heading line of its own type ("02"), which carries no record.
std::string Heading(int count) {
    return DumpLine("02", 0, 0, 0, count * 1000LL);
}

std::string TotalsTable(const RegisterState& s) {
    const DumpBooks& b = s.dumpBooks;
    const long long cash = [&] {
        long long sum = 0;
        for (const auto& [op, tenders] : b.operators) {
            auto it = tenders.find(1);
            if (it != tenders.end()) sum += it->second.cents;
        }
        return sum;
    }();
    return Lines({
        Heading(8),
        DumpLine("01", 0, 1, cash, 0),
        DumpLine("01", 0, 37, -b.returns.cents, -b.returns.quantity),
        DumpLine("01", 0, 39, s.voidedTotalCents - b.voidedBase, 0),
        DumpLine("01", 0, 40, b.sales.cents, b.sales.quantity),
        DumpLine("01", 0, 41, b.sales.cents - b.returns.cents, 0),
        DumpLine("01", 0, 48, 0, 0),
        DumpLine("01", 0, 74, s.creditTotalCents - b.creditBase, 0),
        DumpLine("11", 0, 45, s.grandTotalCents, 0),
    });
}

std::string DepartmentTable(const std::map<int, DumpBooks::Line>& books, const char* type) {
    std::vector<std::string> lines{Heading(static_cast<int>(books.size()))};
    for (const auto& [department, line] : books) {
        lines.push_back(DumpLine(type, 0, department, line.cents, line.quantity));
    }
    return Lines(lines);
}

std::string VatTable(const DumpBooks& b) {
    std::vector<std::string> lines{Heading(4)};
    for (int n = 1; n <= 4; ++n) {
        auto it = b.vat.find(n);
        const long long cents = it == b.vat.end() ? 0 : it->second.cents;
        lines.push_back(DumpLine("08", 0, n, cents, kVatRates[n - 1]));
    }
    for (const auto& [n, line] : b.vatReturns) {
        lines.push_back(DumpLine("18", 0, n, line.cents, kVatRates[n - 1]));
    }
    return Lines(lines);
}

std::string OperatorTable(const DumpBooks& b) {
    std::vector<std::string> lines{Heading(static_cast<int>(b.operators.size()))};
    for (const auto& [op, tenders] : b.operators) {
        for (const auto& [tender, line] : tenders) {
            lines.push_back(DumpLine("0B", tender, op, line.cents, line.quantity));
        }
    }
    return Lines(lines);
}

void Reset(const std::string& function, RegisterState& s) {
    DumpBooks& b = s.dumpBooks;
    if (function == "503") {
        b.sales = {};
        b.returns = {};
        b.voidedBase = s.voidedTotalCents;
        b.creditBase = s.creditTotalCents;
    } else if (function == "501") {
        b.departments.clear();
    } else if (function == "506") {
        b.departmentsPeriod.clear();
    } else if (function == "508") {
        b.vat.clear();
        b.vatReturns.clear();
    } else if (function == "514") {
        b.operators.clear();
    }
}

Outcome DataFunction(const Command& c, RegisterCore& r) {
    RegisterState& s = r.state();
    if (s.keyLetter == 'Z') {
        if (r.printingBlocked() != 0) return Outcome::Error(r.printingBlocked());
        if (s.receiptState != kNoDocument) return Outcome::Error(kErrorWrongState);
        Reset(c.number, s);
        return Outcome::Ok();
    }
    if (s.keyLetter != 'X') return Outcome::Error(kErrorKeyPosition);
    if (!GroupA(r.options()) && !s.dumpBooks.readingMode) return Outcome::Error(kErrorWrongState);
    const DumpBooks& b = s.dumpBooks;
    if (c.number == "503") return Outcome::Answer(TotalsTable(s));
    if (c.number == "501") return Outcome::Answer(DepartmentTable(b.departments, "04"));
    if (c.number == "506") return Outcome::Answer(DepartmentTable(b.departmentsPeriod, "14"));
    if (c.number == "508") return Outcome::Answer(VatTable(b));
    return Outcome::Answer(OperatorTable(b));
}

// One step of the reading-mode chain: `step` is the step this command takes.
Handler ChainStep(int step) {
    return [step](const Command&, RegisterCore& r) {
        DumpBooks& b = r.state().dumpBooks;
        b.chainStep = step == 1 || b.chainStep == step - 1 ? step : 0;
        return Outcome::Ok();
    };
}

}  // namespace

void AddDumpCommands(CommandTable& table) {
    for (const char* f : {"=C501", "=C503", "=C506", "=C508", "=C514"}) {
        table.add(f, CommandClass::Control, DataFunction);
    }
    table.add("=C6", CommandClass::Control, ChainStep(1));
    table.add("=S926", CommandClass::Control, ChainStep(2));
    table.add("=C120", CommandClass::Control, ChainStep(3));

    // Wrap the handlers this family keeps books for (a later entry wins over an equal key).
    const Handler sale = table.find("=R")->handler;
    const Handler total = table.find("=U")->handler;
    const Handler payment = table.find("=T")->handler;
    const Handler subtotal = table.find("=S")->handler;
    // "=R" and "=S" carry the reading-mode switch too, which the key position does not
    // restrict: they check the key themselves.
    table.add("=R", CommandClass::Control, BookSale(sale, false));
    table.add("=U", CommandClass::Document, BookSale(total, true));
    table.add("=T", CommandClass::Document, BookPayment(payment));
    table.add("=S", CommandClass::Control, [subtotal](const Command& c, RegisterCore& r) {
        DumpBooks& b = r.state().dumpBooks;
        if (b.chainStep == 4 && c.text == "=S") {
            b.chainStep = 0;
            return Outcome::Ok();
        }
        return AsDocument(subtotal, c, r);
    });
}

}  // namespace kalmar1::sim
