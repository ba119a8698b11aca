/*
 * Builds an indented JSON report of a request's result: the outcome, whether the document was
 * printed, the error code and text, an action keyword with its advice sentence, and what could be
 * read from the host's output bytes. ParseOut splits the output into lines and picks known tagged
 * lines into fields. Every line after the first line made of a single blank forms a payment block,
 * read against the fixed PaymentLabels. Error codes go through CodeMeanings to a printed flag and
 * an action, and unknown codes fall back to OtherCodeMeaning. All text is decoded from
 * Windows-1252 on its way into JSON.
 */
#include "tools/submit/HostResult.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "platform/Windows1252.h"

namespace kalmar1::submit {

namespace {

// Stripped from the end of a date line before the document number is read.
const std::string kEndOfDateLine = ",E,A1;";

// A prefix longer than s never matches.
bool StartsWith(const std::string& s, const std::string& prefix) {
    return s.compare(0, prefix.size(), prefix) == 0;
}

// Strips spaces only; an all-blank string gives an empty one, and two spaces, 12, one space
// becomes 12.
std::string Trim(const std::string& s) {
    const auto b = s.find_first_not_of(' ');
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// CR, LF and CRLF each end a line, with CRLF counting once. Empty lines inside are kept, and a
// last line without an end is kept only if it is not empty: a, CRLF, LF, b gives a, an empty line,
// b.
std::vector<std::string> Lines(const std::string& bytes) {
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(line);
            line.clear();
            if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
        } else {
            line += c;
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

void ReadDateLine(const std::string& line, ParsedOut& out) {
    // Skips the 5-byte DATE, tag.
    std::string body = line.substr(5);
    if (body.size() >= kEndOfDateLine.size() &&
        body.compare(body.size() - kEndOfDateLine.size(), kEndOfDateLine.size(), kEndOfDateLine) ==
            0) {
        body.resize(body.size() - kEndOfDateLine.size());
    }
    // Example: the body D, two spaces, SCONTR. N. 0012-0034 gives date D, closure 0012 and
    // document 0034. Without a dash the whole number is the document; without the mark the whole
    // body is the date.
    const std::string mark = "  SCONTR. N.";
    const std::size_t at = body.find(mark);
    out.date = body.substr(0, at);
    if (at == std::string::npos) return;
    const std::string number = Trim(body.substr(at + mark.size()));
    const std::size_t dash = number.find('-');
    if (dash == std::string::npos) {
        out.document = number;
    } else {
        out.closure = number.substr(0, dash);
        out.document = number.substr(dash + 1);
    }
}

std::map<std::string, std::string> ReadPaymentBlock(const std::vector<std::string>& block) {
    std::map<std::string, std::string> found;
    const std::string amount = "IMPORTO EUR ";
    for (const std::string& line : block) {
        if (line == "* ACQUISTO CON POS *") continue;
        if (StartsWith(line, amount)) {
            // The amount is everything after the prefix, untrimmed.
            found["IMPORTO EUR"] = line.substr(amount.size());
            continue;
        }
        // "LABEL : value"; a label alone keeps its " : " or, cut, ends with " :".
        const std::size_t sep = line.find(" : ");
        if (sep != std::string::npos) {
            // Labels are trimmed and values are not; a repeated label keeps its last value.
            found[Trim(line.substr(0, sep))] = line.substr(sep + 3);
        } else if (line.size() >= 2 && line.compare(line.size() - 2, 2, " :") == 0) {
            found[Trim(line.substr(0, line.size() - 2))] = "";
        }
    }
    std::map<std::string, std::string> payment;
    // The result holds exactly the PaymentLabels keys, and an unseen label maps to an empty
    // string, so at() on these labels always finds a key.
    for (const std::string& label : PaymentLabels()) payment[label] = found[label];
    return payment;
}

bool WholeNumber(const std::string& s) {
    // At most 15 digits, so the value is exact both in long long and in a JSON double.
    return !s.empty() && s.size() <= 15 && s.find_first_not_of("0123456789") == std::string::npos;
}

QString Text(const std::string& bytes) {
    return platform::FromWindows1252(bytes);
}

QJsonValue Optional(const std::optional<std::string>& v) {
    return v ? QJsonValue(Text(*v)) : QJsonValue(QJsonValue::Null);
}

// Plain digits become a JSON number; anything else, such as a sign or a decimal comma, stays text;
// an absent value is null.
QJsonValue Amount(const std::optional<std::string>& v) {
    if (!v) return QJsonValue::Null;
    if (WholeNumber(*v)) return QJsonValue(static_cast<double>(std::stoll(*v)));
    return Text(*v);
}

QJsonValue OutJson(const std::optional<ParsedOut>& out) {
    if (!out) return QJsonValue::Null;
    QJsonArray lines;
    for (const std::string& l : out->lines) lines.append(Text(l));
    QJsonValue payment = QJsonValue::Null;
    if (out->payment) {
        QJsonObject p;
        for (const auto& [label, value] : *out->payment) p[Text(label)] = Text(value);
        const std::string& result = out->payment->at("TransactionResult");
        const std::string& amount = out->payment->at("IMPORTO EUR");
        // Approved only for the result 00; an empty amount is null.
        p["approved"] = result == "00";
        p["amount"] = amount.empty() ? QJsonValue(QJsonValue::Null) : Amount(amount);
        payment = p;
    }
    return QJsonObject{{"time", Optional(out->time)},
                       {"date", Optional(out->date)},
                       {"closure", Optional(out->closure)},
                       {"document", Optional(out->document)},
                       {"version", Optional(out->version)},
                       {"serial", Optional(out->serial)},
                       {"gtot", Amount(out->gtot)},
                       {"grto", Amount(out->grto)},
                       {"nazf", Amount(out->nazf)},
                       {"lines", lines},
                       {"payment", payment}};
}

// An unknown printed state stays null rather than false.
QJsonValue Printed(const std::optional<bool>& printed) {
    return printed ? QJsonValue(*printed) : QJsonValue(QJsonValue::Null);
}

}  // namespace

std::string AdviceFor(const std::string& action) {
    static const std::map<std::string, std::string> advice = {
        {"none", "The request ended without error."},
        {"resend", "Nothing was printed: send the request again."},
        {"fix", "Nothing was printed: correct the command file, then send it again."},
        {"operator",
         "Nothing was printed: the operator must act as the message says, then the request can "
         "be sent again."},
        {"check",
         "Look at the last document on the register: send the request again only if this "
         "receipt is not there."},
        {"keep", "The receipt is printed: never send it again."},
        {"wait",
         "The request is still running: keep waiting, do not send it again and do not remove "
         "SR_START."},
    };
    // An unknown action throws std::out_of_range; every action this file produces has an entry.
    return advice.at(action);
}

const std::vector<std::string>& PaymentLabels() {
    static const std::vector<std::string> labels = {"COMANDO",
                                                    "ESITO",
                                                    "IMPORTO EUR",
                                                    "DATA",
                                                    "DESCR. ERR",
                                                    "DESCR. ERR AGGI.",
                                                    "TerminalId",
                                                    "AcquirerId",
                                                    "TransactionType",
                                                    "TransactionResult",
                                                    "KODescription",
                                                    "CardType",
                                                    "STAN",
                                                    "PAN",
                                                    "AuthorizationCode",
                                                    "OperationNumber",
                                                    "DataTrs"};
    return labels;
}

std::optional<ParsedOut> ParseOut(const std::string& bytes) {
    ParsedOut out;
    out.lines = Lines(bytes);
    // No lines at all, as for empty input, means no output object; a lone line end still gives one
    // empty line.
    if (out.lines.empty()) return std::nullopt;
    std::optional<std::vector<std::string>> block;
    for (const std::string& line : out.lines) {
        // Once the block has begun, every later line belongs to it, tagged or not.
        if (block) {
            block->push_back(line);
        } else if (line == " ") {
            block.emplace();  // the payment block starts with a line of one blank
        } else if (StartsWith(line, "TIME,CASS. 1 ")) {
            // The time is the text after the 13-byte tag, up to the next blank or to the end.
            const std::string rest = line.substr(13);
            out.time = rest.substr(0, rest.find(' '));
        } else if (StartsWith(line, "DATE,")) {
            ReadDateLine(line, out);
        } else if (StartsWith(line, "Versione ")) {
            out.version = line.substr(9);
        } else if (StartsWith(line, "MATR,")) {
            std::string serial = line.substr(5);
            if (!serial.empty() && serial.back() == ';') serial.pop_back();
            out.serial = serial;
        } else {
            // All three tags are six bytes long, so substr(6) takes the value right after them.
            for (auto [prefix, field] :
                 {std::pair{"GTOT,V", &out.gtot}, std::pair{"GRTO,V", &out.grto},
                  std::pair{"NAZF,V", &out.nazf}}) {
                if (!StartsWith(line, prefix)) continue;
                std::string value = line.substr(6);
                if (!value.empty() && value.back() == ';') value.pop_back();
                *field = value;
            }
        }
    }
    // Lines that match no tag remain only in lines.
    if (block) out.payment = ReadPaymentBlock(*block);
    return out;
}

const std::map<std::string, CodeMeaning>& CodeMeanings() {
    // An empty optional: printed is unknown for the codes that use it.
    constexpr std::optional<bool> maybe;
    static const std::map<std::string, CodeMeaning> table = {
        {"E042", {false, "operator"}}, {"E103", {false, "wait"}},     {"E104", {false, "wait"}},
        {"E105", {false, "wait"}},     {"E106", {false, "wait"}},     {"E501", {false, "operator"}},
        {"E503", {false, "operator"}}, {"E504", {false, "operator"}}, {"E506", {false, "fix"}},
        {"E507", {false, "fix"}},      {"E508", {true, "keep"}},      {"E509", {maybe, "check"}},
        {"E510", {maybe, "check"}},    {"E511", {false, "operator"}}, {"E512", {false, "resend"}},
        {"E513", {false, "operator"}}, {"E514", {false, "operator"}}, {"E601", {false, "operator"}},
        {"E602", {false, "operator"}}, {"E603", {false, "operator"}}, {"E604", {false, "operator"}},
        {"E605", {false, "operator"}}, {"E-20", {false, "operator"}}, {"E-100", {false, "resend"}},
    };
    return table;
}

CodeMeaning OtherCodeMeaning() {
    return {std::nullopt, "check"};
}

CodeMeaning MeaningAfterTheEnd(const std::string& code) {
    const auto& table = CodeMeanings();
    const auto row = table.find(code);
    // A message of the running request, left in place: its outcome is not known.
    if (row == table.end() || row->second.action == "wait") return OtherCodeMeaning();
    return row->second;
}

std::string ErrorCode(const std::string& line) {
    // The text before the first colon, trimmed; a line without a colon gives the whole line
    // trimmed, so E512 : text gives E512.
    return Trim(line.substr(0, line.find(':')));
}

std::string ResultJson(const HostResult& r) {
    static const std::map<Outcome, const char*> names = {{Outcome::Done, "done"},
                                                         {Outcome::Error, "error"},
                                                         {Outcome::Dropped, "dropped"},
                                                         {Outcome::Running, "running"},
                                                         {Outcome::NotSubmitted, "not-submitted"}};
    CodeMeaning meaning;
    QJsonValue code = QJsonValue::Null, text = QJsonValue::Null;
    switch (r.outcome) {
        case Outcome::Done:
            // Done is always reported as printed, with action none.
            meaning = {true, "none"};
            break;
        case Outcome::Dropped:
            // Not run, or its result could not be written: the register tells which.
            meaning = OtherCodeMeaning();
            break;
        case Outcome::Running:
            meaning = {std::nullopt, "wait"};
            break;
        // NotSubmitted reports nothing printed, with action fix.
        case Outcome::NotSubmitted:
            meaning = {false, "fix"};
            text = Text(r.errLine);
            break;
        case Outcome::Error:
            // The code comes from the error line and is read as after the end, so a wait code is
            // reported as check.
            meaning = MeaningAfterTheEnd(ErrorCode(r.errLine));
            code = Text(ErrorCode(r.errLine));
            text = Text(r.errLine);
            break;
    }
    const QJsonValue advice =
        r.outcome == Outcome::NotSubmitted ? text : QJsonValue(Text(AdviceFor(meaning.action)));
    // out is null when the output bytes hold no line.
    const QJsonObject json{{"outcome", names.at(r.outcome)},
                           {"channel", r.channel},
                           {"printed", Printed(meaning.printed)},
                           {"code", code},
                           {"text", text},
                           {"action", QString::fromStdString(meaning.action)},
                           {"advice", advice},
                           {"out", OutJson(ParseOut(r.outBytes))}};
    return QJsonDocument(json).toJson(QJsonDocument::Indented).toStdString();
}

}  // namespace kalmar1::submit
