#pragma once

// The one reader of decimal numbers in text, for the whole program: settings values, amounts
// and quantities of the host's commands, the register's answers and fixed fields, the VAT
// table. Callers differ only in the rules below (which characters are blanks, whether blanks
// may stand inside the number, whether a sign is allowed); what each does with the digits
// read is its own.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kalmar1::protocol {

struct NumberRules {
    std::string_view blanks = " \t";  // skipped before the number, and after it
    bool blanksInside = false;        // skipped within the number too (the register's fields)
    bool sign = true;                 // an optional "+" or "-" first
};

// What was read: an optional sign, digits with at most one ".", up to the first other
// character.
struct NumberText {
    bool negative = false;
    bool point = false;
    std::string whole;      // the digits before the point, as written
    std::string fraction;   // the digits after it
    bool complete = false;  // nothing but blanks follows

    bool hasDigits() const { return !whole.empty() || !fraction.empty(); }
    // The text is one number and blanks only.
    bool plain() const { return complete && hasDigits(); }
    // The value, the same in every locale; 0 without digits or beyond a double.
    double value() const;
};

// The readings in use, side by side so that their differences stay visible.
// A value of a settings file, a window field, the control socket, an invoice field or a
// payment line.
inline constexpr NumberRules kValueRules{.blanks = " \t", .blanksInside = false, .sign = true};
// An amount or quantity of the host's command file: blanks only, never a sign.
inline constexpr NumberRules kHostRules{.blanks = " ", .blanksInside = false, .sign = false};
// A fixed field of the register's dump and totals records: blanks, also inside.
inline constexpr NumberRules kRecordRules{.blanks = " \t\n\r", .blanksInside = true, .sign = true};
// A totals answer of the register: as a record field, but a CR ends the number.
inline constexpr NumberRules kAnswerRules{.blanks = " \t\n", .blanksInside = true, .sign = true};
// A field of a command the register receives: nothing but the number.
inline constexpr NumberRules kCommandFieldRules{.blanks = "", .blanksInside = false, .sign = true};
// A field of the request journal: nothing but the number (result codes are negative).
inline constexpr NumberRules kJournalRules{.blanks = "", .blanksInside = false, .sign = true};
// A request's id in the journal: digits alone.
inline constexpr NumberRules kJournalIdRules{.blanks = "", .blanksInside = false, .sign = false};
// A document number the register reports: blanks around it, never a sign.
inline constexpr NumberRules kDocumentRules{.blanks = " ", .blanksInside = false, .sign = false};

NumberText ReadNumber(std::string_view text, const NumberRules& rules = kValueRules);

// The number at the start of a value (blanks and tabs before it, a sign): "  42abc" is 42;
// 0 when there is none.
double LeadingNumber(std::string_view text);

// A value that is one number with blanks or tabs around it, a sign allowed.
bool IsPlainNumber(std::string_view text);

// A whole number written alone (blanks as `rules` say), of 1 to `maxDigits` digits (at most
// 18); nothing for anything else: an empty or damaged text is never read as 0.
std::optional<long long> WholeNumber(std::string_view text, const NumberRules& rules,
                                     std::size_t maxDigits);

}  // namespace kalmar1::protocol
