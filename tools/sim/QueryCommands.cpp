// The "<<" queries and their answer layouts (positions counted from 1 in the answer payload,
// the answer data followed by the sequence letter):
//   "<</?s"    "s" eeee rr K p dddd: error 2..5, receipt state 6..7, key letter 8,
//              pending digit 9, document number 10..13
//   "<</?m"    "m " + serial (yy "M" model nnnnnn); "U1" layout: "m U1 " yy nnnnnn
//   "<</?i"    RT: "i3RT"; MF: error 31
//   "<</?f"    "fv.  " + firmware (five characters from "v." + 4), or "f " + firmware
//   "<</?d"    "d" dd/mm/yyyy " " hh:mm:ss: day 2..3, month 5..6, year 10..11, time 13..20
//   "<</?1"    "1+" + 12 digits: daily fiscal total in cents
//   "<</?8"    "8+" + 12 digits: grand total in cents
//   "<</?7"    "7+" + 12 digits: daily closures done
//   "<</?k"    "k+" + 12 digits: voided receipts total in cents
//   "<</?r"    "r+" + 12 digits: returns total in cents
//   "<</?5"    "5+" + 12 digits: credit total in cents
// Any other query is answered "O". "<</?u" is answered by the register core itself.

#include "protocol/Commands.h"
#include "tools/sim/CommandTable.h"
#include "tools/sim/RegisterCore.h"

namespace kalmar1::sim {

namespace {

Handler Counter(std::string head, long long RegisterState::*field) {
    return [head, field](const Command&, RegisterCore& r) {
        std::string answer = head;
        AppendDigits(answer, r.state().*field, 12);
        return Outcome::Answer(std::move(answer));
    };
}

Outcome Status(const Command&, RegisterCore& r) {
    const RegisterState& s = r.state();
    const int error = r.printingBlocked() != 0 ? r.printingBlocked() : s.lastError;
    std::string answer(1, 's');
    AppendDigits(answer, error, 4);
    AppendDigits(answer, s.receiptState, 2);
    answer += s.keyLetter;
    answer += '0';
    AppendDigits(answer, s.documentNumber, 4);
    return Outcome::Answer(std::move(answer));
}

Outcome Model(const Command&, RegisterCore& r) {
    const SimOptions& o = r.options();
    if (o.u1Serial) return Outcome::Answer("m U1 " + o.serialYear + o.serialNumber);
    return Outcome::Answer("m " + r.serialNumber());
}

Outcome Features(const Command&, RegisterCore& r) {
    if (!r.options().rt) return Outcome::Error(kErrorUnsupported);
    return Outcome::Answer("i3RT");
}

Outcome Firmware(const Command&, RegisterCore& r) {
    const SimOptions& o = r.options();
    return Outcome::Answer((o.firmwareVersioned ? "fv.  " : "f ") + o.firmware);
}

Outcome DateTime(const Command&, RegisterCore& r) {
    const QDateTime t = r.now();
    return Outcome::Answer("d" + t.toString("dd/MM/yyyy hh:mm:ss").toStdString());
}

}  // namespace

void AddQueryCommands(CommandTable& table) {
    table.add("<<", CommandClass::Query,
              [](const Command&, RegisterCore&) { return Outcome::Ok(); });
    table.add(protocol::ecr::kStatusQuery, CommandClass::Query, Status);
    table.add(protocol::ecr::kModelQuery, CommandClass::Query, Model);
    table.add("<</?i", CommandClass::Query, Features);
    table.add(protocol::ecr::kFirmwareQuery, CommandClass::Query, Firmware);
    table.add(protocol::ecr::kDateTimeQuery, CommandClass::Query, DateTime);
    table.add(protocol::ecr::kDailyTotalQuery, CommandClass::Query,
              Counter("1+", &RegisterState::dailyTotalCents));
    table.add(protocol::ecr::kGrandTotalQuery, CommandClass::Query,
              Counter("8+", &RegisterState::grandTotalCents));
    table.add(protocol::ecr::kVoidedReceiptsQuery, CommandClass::Query,
              Counter("k+", &RegisterState::voidedTotalCents));
    table.add(protocol::ecr::kReturnsTotalQuery, CommandClass::Query,
              Counter("r+", &RegisterState::returnsTotalCents));
    table.add(protocol::ecr::kCreditTotalQuery, CommandClass::Query,
              Counter("5+", &RegisterState::creditTotalCents));
    table.add(protocol::ecr::kClosureNumberQuery, CommandClass::Query,
              [](const Command&, RegisterCore& r) {
                  return Outcome::Answer("7+" + Digits(r.state().closureCount, 12));
              });
}

}  // namespace kalmar1::sim
