#pragma once

// What a request gave, as a host reads it: the result files parsed, and what the result means
// for the sale (printed or not) and for the host's next step. Pure: no files, no clock.

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kalmar1::submit {

// SR_OUT parsed. Totals and the payment amount are whole cents; a value that is not a whole
// number stays text.
struct ParsedOut {
    std::vector<std::string> lines;  // every line, Windows-1252 as written
    std::optional<std::string> time, date, closure, document, version, serial;
    std::optional<std::string> gtot, grto, nazf;
    // The payment block by its labels ("COMANDO", "IMPORTO EUR", "TerminalId", " PAN" as "PAN").
    std::optional<std::map<std::string, std::string>> payment;
};

// Nothing for an empty file. Lines end with CR LF, LF or CR.
std::optional<ParsedOut> ParseOut(const std::string& bytes);

// The labels of the payment block, in its order.
const std::vector<std::string>& PaymentLabels();

// What a code of SR_ERR means: whether the request may have printed (nothing: maybe) and what
// the host does: "operator", "check", "fix", "resend", "keep" or "wait".
struct CodeMeaning {
    std::optional<bool> printed;
    std::string action;
    bool operator==(const CodeMeaning&) const = default;
};
// Every code with a row of its own, as docs/host-integration.md lists them.
const std::map<std::string, CodeMeaning>& CodeMeanings();
// A code without a row: a register's number written while the run went on, read after its end.
CodeMeaning OtherCodeMeaning();
// The meaning of `code` once the request has ended.
CodeMeaning MeaningAfterTheEnd(const std::string& code);

// The sentence for the operator that goes with an action ("none" after FINESCO included).
std::string AdviceFor(const std::string& action);

// "E503" of "E503: Scontrino aperto, ...".
std::string ErrorCode(const std::string& line);

// How a request ended for the host.
enum class Outcome { Done, Error, Dropped, Running, NotSubmitted };

struct HostResult {
    Outcome outcome = Outcome::NotSubmitted;
    int channel = 1;
    std::string errLine;   // the SR_ERR line (Error), or the reason (NotSubmitted)
    std::string outBytes;  // SR_OUT as read
};

// The result as JSON, the fields of docs/host-integration.md, indented, UTF-8.
std::string ResultJson(const HostResult& result);

}  // namespace kalmar1::submit
