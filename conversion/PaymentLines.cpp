/*
 * Turns payment and cash-movement lines into register commands. PaymentLines tests each payment
 * key in turn, and each match overwrites run.command; Emit is used for commands that must go out
 * first, such as a subtotal before change, or a withdrawal or deposit before its tender. Because
 * the tests are independent, the last match decides the command: "TEND,N1" matches the cash start
 * and then TEND, so Tender's result stands. The helpers map host tender numbers to register ones,
 * e.g. TEND,N2 to tender 3.
 */
#include "conversion/PaymentLines.h"

#include "conversion/DecimalText.h"
#include "conversion/Keywords.h"
#include "protocol/Commands.h"

namespace kalmar1::conversion {

namespace ecr = protocol::ecr;
namespace {

// Rounds half to even, as the tender kinds of a CRED line are read.
long RoundHalfEven(double v) {
    // Values above 1e9 return -1, which matches no CRED kind.
    if (v > 1e9) return -1;
    const double floor = static_cast<double>(static_cast<long>(v));
    const double diff = v - floor;
    long r = static_cast<long>(floor);
    // 2.5 gives floor 2 with diff 0.5 and even r, so it stays 2. 3.5 becomes 4, and 2.6 becomes 3.
    if (diff > 0.5 || (diff == 0.5 && r % 2 != 0)) ++r;
    return r;
}

void Credit(ConversionRun& run) {
    const LineInput& line = run.line;
    const FieldValue v = line.Field(keys::kFieldV);
    FieldValue text = line.Field(keys::kFieldText);
    // Without a versioned firmware every CRED line becomes tender 2 with the line's own text.
    if (!run.ecr.firmwareVersioned) {
        run.command = ecr::Tender("2", v, text);
        return;
    }
    std::string tender = "2";
    if (const FieldValue t = line.Field(keys::kFieldT)) {
        struct Kind {
            long t;
            const char* tender;
            const char* text;
        };
        static constexpr Kind kKinds[] = {{2, "7", "NON RISC. SERVIZI"},
                                          {3, "9", "NON RISC. DCR SSN"},
                                          {4, "8", "NON RISC. FATTURE"},
                                          {5, "10", "SCONTO A PAGARE"},
                                          {6, "11", "BUONO CORRISPETTIVO"}};
        const long kind = RoundHalfEven(LeadingValue(*t));
        // A T value matching no kind keeps tender 2 and resets the stored text. The value stays in
        // run.document, so a later CRED line with neither T nor text reuses it.
        run.document.creditText = "NON RIS. BENI";
        for (const Kind& k : kKinds) {
            if (k.t == kind) {
                tender = k.tender;
                run.document.creditText = k.text;
            }
        }
    }
    // The line's own text takes precedence over the stored credit text.
    if (!text) text = run.document.creditText;
    run.command = ecr::Tender(tender, v, text);
}

void Ticket(ConversionRun& run) {
    const LineInput& line = run.line;
    const FieldValue q = line.Field(keys::kFieldQ);
    // A missing or non-numeric Q gives count "0", which means no multiplication and no count
    // modifier.
    const std::string count = q && IsNumericText(*q) ? CanonicalNumber(*q) : "0";
    FieldValue amount;
    std::string countPart;
    if (const FieldValue v = line.Field(keys::kFieldV); v && IsNumericText(*v)) {
        // For example V5 Q3 sends MultiplyNumbers("5","3") plus a variant modifier for 3. A
        // non-numeric V leaves the tender without an amount.
        amount = count != "0" ? MultiplyNumbers(*v, count) : *v;
        if (count != "0") countPart = ecr::VariantModifier(count);
    }
    run.command = ecr::Tender("6", amount, std::nullopt);
    run.command += countPart;
    if (const FieldValue text = line.Field(keys::kFieldText)) {
        run.command += ecr::TextModifier(*text);
    }
}

void Tender(ConversionRun& run) {
    const LineInput& line = run.line;
    const bool firmware = run.ecr.firmwareVersioned;
    // A TEND line without N, including "TEND;" alone, uses tender 5.
    std::string n = line.Field(keys::kFieldN).value_or("5");
    const double value = LeadingValue(n);
    const double limit = firmware ? 30 : 10;
    // The clamp uses the numeric value, e.g. N45 becomes "30" with versioned firmware and "10"
    // otherwise.
    if (value > limit) n = firmware ? "30" : "10";
    std::string tender = n;
    // The host numbers 1 to 4 are matched as exact text and map to 1, 3, 5, 4; any other N is
    // passed through as written.
    if (n == "1") {
        tender = "1";
    } else if (n == "2") {
        tender = "3";
    } else if (n == "3") {
        tender = "5";
    } else if (n == "4") {
        tender = "4";
    }
    run.command = ecr::Tender(tender, line.Field(keys::kFieldV), line.Field(keys::kFieldText));
}

// The tender command that follows a withdrawal or a deposit.
void MovementTender(ConversionRun& run) {
    const FieldValue t = run.line.Field(keys::kFieldT);
    // Without T only the movement itself is emitted, and run.command is left as it was.
    if (!t) return;
    if (LeadingValue(*t) < 4) {
        // Below 4, only the exact texts "1", "2" and "3" set a tender. Something like "0" or "2.0"
        // leaves run.command unchanged.
        if (*t == "1") {
            run.command = ecr::Tender("1", std::nullopt, std::nullopt);
        } else if (*t == "2") {
            run.command = ecr::Tender("3", std::nullopt, std::nullopt);
        } else if (*t == "3") {
            run.command = ecr::Tender("5", std::nullopt, std::nullopt);
        }
    } else {
        run.command = ecr::Tender("5", std::nullopt, std::nullopt);
    }
}

}  // namespace

void PaymentLines(ConversionRun& run) {
    const LineInput& line = run.line;
    const auto v = [&line] { return line.Field(keys::kFieldV); };
    const auto text = [&line] { return line.Field(keys::kFieldText); };
    if (line.Has(keys::kChange)) {
        // The subtotal is emitted before the change command.
        run.Emit(ecr::Subtotal());
        run.command = ecr::Change(line.Field(keys::kFieldH));
    }
    if (line.Has(keys::kCash) || line.StartsWith(keys::kTenderCash)) {
        run.command = ecr::Tender("1", v(), text());
    }
    if (line.Has(keys::kCheque) || line.StartsWith(keys::kTenderCheque)) {
        run.command = ecr::Tender("3", v(), std::nullopt);
    }
    if (line.Has(keys::kCredit)) Credit(run);
    if (line.Has(keys::kCard) || line.StartsWith(keys::kTenderCard)) {
        run.command = ecr::Tender("5", v(), text());
    }
    if (line.Has(keys::kTicket)) Ticket(run);
    if (line.HasOrAlone(keys::kTender)) Tender(run);
    if (line.Has(keys::kBank)) run.command = ecr::Tender("4", v(), text());
    if (line.Has(keys::kWithdrawal)) {
        run.Emit(ecr::Withdrawal(v()));
        MovementTender(run);
    }
    if (line.Has(keys::kDeposit)) {
        run.Emit(ecr::Deposit(v()));
        MovementTender(run);
    }
}

void EuroRecoveryLine(ConversionRun& run) {
    run.Emit(ecr::OpenNonFiscal());
    // Without V the non-fiscal document is opened and closed with no text line inside it.
    if (const FieldValue v = run.line.Field(keys::kFieldV)) {
        run.Emit(ecr::TextLine("RECUP. EURO " + *v));
    }
    run.command = ecr::CloseNonFiscal();
}

}  // namespace kalmar1::conversion
