#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Reading and normalising the lines of a host command file. Lines are Windows-1252 bytes;
// nothing here decodes them.
namespace kalmar1::conversion {

// Longest text kept in a command line, and in an invoice opening line on group A registers.
inline constexpr std::size_t kMaxLineText = 32;
inline constexpr std::size_t kMaxInvoiceOpenText = 120;

// Windows-1252 upper case: ASCII letters and the accented letters (è -> È, œ -> Œ ...).
std::string UpperCase1252(std::string_view text);

// Position of `key` in `text` ignoring case, or npos.
std::size_t FindNoCase(std::string_view text, std::string_view key, std::size_t from = 0);
bool ContainsNoCase(std::string_view text, std::string_view key);

// Looks `key` up in `line` ignoring case. Returns true when it occurs; `value` then receives
// what follows the first two characters of the occurrence up to the next "," or ";" (for a
// two-character field key such as ",N" that is the field's value), else it is emptied.
// `upperCase` upper-cases the value. Inside an inline invoice block the text of a PRNT line
// (key ",:", `upperCase` false) runs up to a following ",H" or to the end of the line less
// one final ";", and the result is true even without ",:".
bool GetField(bool upperCase, std::string& value, std::string_view line, std::string_view key,
              bool inInvoiceBlock = false);

// The line upper-cased for the keyword tests, with the value of its text field blanked out: a
// keyword inside a printed text ("Pagamento bancomat") is text, not a command. Inside an
// invoice block the text of a PRNT line runs to its ",H", as GetField reads it.
std::string KeywordView(std::string_view line, bool inInvoiceBlock);
// The same into `view`, whose storage is reused from line to line.
void WriteKeywordView(std::string_view line, bool inInvoiceBlock, std::string& view);

// The value GetField reads (never upper-cased), as a view into `line`, or nothing when the line
// has no such field.
std::optional<std::string_view> FieldView(std::string_view line, std::string_view key,
                                          bool inInvoiceBlock = false);
// The same value as a string of its own.
std::optional<std::string> FieldOf(std::string_view line, std::string_view key,
                                   bool inInvoiceBlock = false);

// Normalises a PRNT line (or an invoice opening line on group A registers): cuts the text
// after ",:" (up to a following ",H", which stays) to `maxText` characters, turns an empty text
// into one blank, replaces the accented characters of the text-line table and makes sure the line
// ends with ";". Lines of 6 characters or fewer, or without ",:", come back unchanged.
std::string NormalizeTextLine(std::string_view line, std::size_t maxText);

// The text of a text field as NormalizeCommandLine leaves it (upper case, "TOTALE" rewritten,
// no tabs, the text-field table, cut to `maxText`, one blank when empty), without its ":".
std::string NormalizeFieldText(std::string_view text, std::size_t maxText);

// Normalises every other line: keyword cut to four upper-case letters, fields upper-cased
// and trimmed, numeric fields reduced to digits and ".", numbers rewritten, text fields
// cleaned with the text-field table and cut to `maxText`, ";" appended. An empty line comes
// back empty.
std::string NormalizeCommandLine(std::string_view line, std::size_t maxText);

}  // namespace kalmar1::conversion
