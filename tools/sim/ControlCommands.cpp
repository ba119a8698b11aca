// Commands that steer the register without printing a document: clear, key positions and
// functions, customer display, cashier and operator, settings, the clock.

#include "tools/sim/CommandTable.h"
#include "tools/sim/RegisterCore.h"

namespace kalmar1::sim {

namespace {

// Drops the last error and a pending "=r" return flag; an open document and its totals stay as
// they are.
Outcome Clear(const Command&, RegisterCore& r) {
    r.state().lastError = 0;
    r.state().nextSaleIsReturn = false;
    return Outcome::Ok();
}

// "=C10": the daily closure. Prints the day's totals, counts the closure and starts a new day.
Outcome DailyClosure(RegisterCore& r) {
    // Blocked printing is reported before the document check, and a closure is refused while any
    // document is open.
    if (r.printingBlocked() != 0) return Outcome::Error(r.printingBlocked());
    RegisterState& s = r.state();
    if (s.receiptState != kNoDocument) return Outcome::Error(kErrorWrongState);
    PaperRoll& p = r.paper();
    p.printCentered("CHIUSURA GIORNALIERA");
    p.printAmount("TOTALE GIORNALIERO", s.dailyTotalCents);
    p.print("DOCUMENTI EMESSI " + std::to_string(s.documentNumber));
    // The count printed is the closure being made, so it is printed before closureCount goes up.
    p.print("AZZERAMENTO N. " + std::to_string(s.closureCount + 1));
    p.print(r.now().toString("dd-MM-yyyy hh:mm").toStdString());
    p.print("");
    ++s.closureCount;
    s.dailyTotalCents = 0;
    s.documentNumber = 0;
    return Outcome::Ok();
}

Outcome KeyOrFunction(const Command& c, RegisterCore& r) {
    static constexpr char kKeys[] = {'R', 'X', 'Z', 'P'};
    int n = 0;
    for (char ch : c.number) {
        // A non-digit or a number past six digits makes the command a no-op answered "O"; the
        // 100000 bound keeps n*10 inside int, and an empty number leaves n at 0.
        if (ch < '0' || ch > '9' || n > 100000) return Outcome::Ok();
        n = n * 10 + (ch - '0');
    }
    // Positions 1 to 4 map onto kKeys: "=C3" puts the key in 'Z'.
    if (n >= 1 && n <= 4) {
        r.state().keyLetter = kKeys[n - 1];
        return Outcome::Ok();
    }
    if (n == 10) return DailyClosure(r);
    // Other functions (reports, journal prints) print nothing the customer keeps.
    if (n >= 10 && r.printingBlocked() != 0) return Outcome::Error(r.printingBlocked());
    return Outcome::Ok();
}

Outcome Display(const Command& c, RegisterCore& r) {
    // Number "2" writes the second display line; any other number, empty included, the first.
    const int line = c.number == "2" ? 1 : 0;
    r.state().displayLines[line] = c.modifier('(').value_or("");
    return Outcome::Ok();
}

bool TwoDigits(const std::string& t, std::size_t at, int max, int& out) {
    // Reads t[at] and t[at+1], so callers check the length first; "07" at 0 with max 12 gives 7.
    if (t[at] < '0' || t[at] > '9' || t[at + 1] < '0' || t[at + 1] > '9') return false;
    out = (t[at] - '0') * 10 + (t[at + 1] - '0');
    return out <= max;
}

// ">>/?d/$ddmmyy/*hhmmss": sets the register's clock.
Outcome SetDateTime(const Command& c, RegisterCore& r) {
    const std::string date = c.modifier('$').value_or("");
    const std::string time = c.modifier('*').value_or("");
    int d = 0, m = 0, y = 0, hh = 0, mm = 0, ss = 0;
    if (date.size() != 6 || time.size() != 6 || !TwoDigits(date, 0, 31, d) ||
        !TwoDigits(date, 2, 12, m) || !TwoDigits(date, 4, 99, y) || !TwoDigits(time, 0, 23, hh) ||
        !TwoDigits(time, 2, 59, mm) || !TwoDigits(time, 4, 59, ss)) {
        return Outcome::Error(kErrorWrongState);
    }
    // Two-digit years mean 2000 to 2099; a date that passes the digit checks but does not exist,
    // such as 310299, makes an invalid QDateTime and is refused below.
    const QDateTime wanted(QDate(2000 + y, m, d), QTime(hh, mm, ss));
    if (!wanted.isValid()) return Outcome::Error(kErrorWrongState);
    RegisterState& s = r.state();
    // Taking the stored offset off now() gives the machine time, and the new offset is measured
    // from it: offset 3600 with now() at 10:00 gives 09:00, so wanting 12:00 stores 10800.
    const QDateTime machine = r.now().addSecs(-s.clockOffsetSeconds);
    s.clockOffsetSeconds = machine.secsTo(wanted);
    return Outcome::Ok();
}

}  // namespace

void AddControlCommands(CommandTable& table) {
    table.add("=K", CommandClass::Control, Clear);
    table.add("=C", CommandClass::Control, KeyOrFunction);
    table.add("=D", CommandClass::Control, Display);
    table.add("=#", CommandClass::Control, [](const Command& c, RegisterCore& r) {
        r.state().cashier = c.number;
        return Outcome::Ok();
    });
    table.add("=O", CommandClass::Control, [](const Command& c, RegisterCore& r) {
        r.state().operatorCode = c.number;
        return Outcome::Ok();
    });
    table.add(">>/?d", CommandClass::Control, SetDateTime);
}

}  // namespace kalmar1::sim
