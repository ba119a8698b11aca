/*
 * Upper-cases, searches and normalises host command lines byte by byte, with lookup tables built
 * at compile time. UpperCase1252 and FindNoCase fold case through kUpper. FieldView finds a field
 * key and cuts its value at the next "," or ";"; GetField, FieldOf and KeywordView build on it.
 * NormalizeTextLine cleans PRNT text lines with kTextLineTable. NormalizeCommandLine splits every
 * other line at its commas, picks the keyword's FieldRule from the first four characters, and
 * rewrites each field by that rule.
 */
#include "conversion/TextLine.h"

#include <algorithm>
#include <array>

#include "conversion/Keywords.h"

namespace kalmar1::conversion {
namespace {

// constexpr so that MakeUpperTable can run it at compile time; bytes it does not list come back
// unchanged.
constexpr unsigned char UpperOf(unsigned char c) {
    if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 32);
    if (c >= 224 && c <= 254 && c != 247) return static_cast<unsigned char>(c - 32);
    switch (c) {
        case 154:
            return 138;  // š
        case 156:
            return 140;  // œ
        case 158:
            return 142;  // ž
        case 255:
            return 159;  // ÿ
        default:
            return c;
    }
}

constexpr std::array<unsigned char, 256> MakeUpperTable() {
    std::array<unsigned char, 256> t{};
    for (int c = 0; c < 256; ++c) t[c] = UpperOf(static_cast<unsigned char>(c));
    return t;
}

// Built once at compile time, so Upper costs one table lookup per byte.
constexpr std::array<unsigned char, 256> kUpper = MakeUpperTable();

// Bytes that only themselves upper-case to: a search for one of them needs no case folding.
constexpr std::array<bool, 256> MakeAloneTable() {
    // Counts, for each byte, how many bytes upper-case to it. 'A' has two ('a' and 'A'), so it is
    // not alone; ',' has only itself and maps to itself, so it is alone.
    std::array<int, 256> preimages{};
    for (int c = 0; c < 256; ++c) ++preimages[kUpper[c]];
    std::array<bool, 256> t{};
    for (int c = 0; c < 256; ++c) t[c] = preimages[c] == 1 && kUpper[c] == c;
    return t;
}

constexpr std::array<bool, 256> kAlone = MakeAloneTable();

unsigned char Upper(char c) {
    return kUpper[static_cast<unsigned char>(c)];
}

using CharTable = std::array<const char*, 256>;

// The accented letters every text loses its accents from; a null entry keeps the byte.
constexpr CharTable MakeAccentTable() {
    CharTable t{};
    t[128] = "E";
    t[130] = "e";
    t[133] = "a";
    t[135] = "c";
    t[138] = "e";
    t[141] = "i";
    t[149] = "o";
    t[151] = "u";
    t[156] = "L";
    t[192] = t[193] = "A";
    t[200] = t[201] = "E";
    t[204] = t[205] = "I";
    t[210] = t[211] = "O";
    t[217] = t[218] = "U";
    t[224] = t[225] = "a";
    t[232] = t[233] = "e";
    t[236] = t[237] = "i";
    t[242] = t[243] = "o";
    t[245] = t[248] = " ";
    t[249] = t[250] = "u";
    return t;
}

// Replacements for the bytes of PRNT texts.
constexpr CharTable MakeTextLineTable() {
    CharTable t = MakeAccentTable();
    t[176] = ".";
    t[183] = "A";
    return t;
}

// Replacements for the text fields of every other line (already upper-cased): umlauts become
// two letters.
constexpr CharTable MakeTextFieldTable() {
    // Applied after UpperCase1252; the two-letter entries make the text longer, and the cut to
    // maxText comes after this table.
    CharTable t = MakeAccentTable();
    t[136] = "e";
    t[195] = "E";
    t[196] = "AE";
    t[214] = "OE";
    t[220] = "UE";
    t[228] = "ae";
    t[246] = "oe";
    t[252] = "ue";
    t['&'] = "e";
    return t;
}

constexpr CharTable kTextLineTable = MakeTextLineTable();
constexpr CharTable kTextFieldTable = MakeTextFieldTable();

// Each byte is looked up once: a non-null entry is appended whole, a null one copies the byte, so
// the result can be longer than the input.
std::string Replace(std::string_view text, const CharTable& table) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const char* r = table[static_cast<unsigned char>(c)];
        if (r != nullptr) {
            out += r;
        } else {
            out += c;
        }
    }
    return out;
}

bool EndsWith(std::string_view s, char c) {
    return !s.empty() && s.back() == c;
}

// The search resumes after the inserted text, so a replacement is never searched again; "TOTALE"
// to "TOT.  " keeps the length at 6.
std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
    std::size_t pos = 0;
    while ((pos = text.find(from, pos)) != std::string::npos) {
        text.replace(pos, from.size(), to);
        pos += to.size();
    }
    return text;
}

// Only spaces are trimmed; tabs and other bytes stay.
std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Rewrites a value of digits and "." as a number: no leading zeros, "." as separator, the
// fraction up to a second "." only. `decimals` 0 keeps the fraction without trailing zeros;
// otherwise a fraction is cut or padded to exactly that many digits.
std::string RewriteNumber(std::string_view value, std::size_t decimals) {
    // Example with 2 decimals: "007.500" splits into "007" and "500", trims to "7" and "5", and
    // pads to "7.50"; "1.2.3" keeps only "2" as its fraction.
    const std::size_t dot = value.find('.');
    std::string_view whole = value.substr(0, dot);
    std::string_view fraction;
    if (dot != std::string_view::npos) {
        fraction = value.substr(dot + 1);
        fraction = fraction.substr(0, fraction.find('.'));
    }
    while (!whole.empty() && whole.front() == '0') whole.remove_prefix(1);
    while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);
    std::string out = whole.empty() ? std::string("0") : std::string(whole);
    // A fraction made only of zeros disappears even when decimals is set: "5.00" with 2 gives "5".
    // A value with no digits before the point gives "0".
    if (fraction.empty()) return out;
    std::string digits(fraction);
    // Cuts and never rounds: "1.2399" with 3 decimals gives "1.239".
    if (decimals > 0) digits.resize(decimals, '0');
    return out + "." + digits;
}

constexpr char kTextLetter = keys::FieldLetter(keys::kFieldText);

// `part` must hold the field letter: otherwise find gives npos and substr throws. Both callers
// make sure it does. The result keeps that letter as its first byte, so size() - 1 is the length
// of the text.
std::string NormalizeTextField(std::string_view part, std::size_t maxText) {
    std::string text = UpperCase1252(part.substr(part.find(kTextLetter)));
    // Runs on the upper-cased text, so any case matches, and the replacement has the same length
    // as the word it replaces.
    text = ReplaceAll(std::move(text), "TOTALE", "TOT.  ");
    std::string noTabs;
    noTabs.reserve(text.size());
    for (char c : text) {
        if (c != '\t') noTabs += c;
    }
    text = Replace(noTabs, kTextFieldTable);
    // Keeps the letter plus maxText characters, counted after the table's two-letter replacements;
    // an empty text gets one blank so the field still has a value.
    if (text.size() - 1 > maxText) text.resize(maxText + 1);
    if (text.size() == 1) text += ' ';
    return text;
}

// How the numbers of a line's fields are rewritten.
enum class NumberForm {
    Amounts,    // V, N and C with two decimals
    Items,      // Q with three decimals, N and P with the decimals they have
    AsWritten,  // reduced to digits and "." only
};

// The field rules of one keyword. A kept field is only trimmed and upper-cased: its value is a
// code or a reference, not a number.
struct FieldRule {
    std::string_view keyword;
    std::string_view keptField;
    bool everyFieldKept;
    NumberForm numbers;

    // everyFieldKept keeps every field; otherwise only the field whose letter is keptField's, and
    // an empty keptField keeps none.
    bool Keeps(char letter) const {
        return everyFieldKept || (!keptField.empty() && letter == keys::FieldLetter(keptField));
    }
};

// Looked up by an exact match with the upper-cased first four characters of a line; a keyword that
// is not listed gets kOtherFields and its Amounts rule.
constexpr FieldRule kFieldRules[] = {
    {keys::KeywordOf(keys::kSale), {}, false, NumberForm::Items},
    {keys::KeywordOf(keys::kPlu), keys::kFieldC, false, NumberForm::Items},
    {keys::KeywordOf(keys::kLottery), keys::kFieldC, false, NumberForm::AsWritten},
    {keys::KeywordOf(keys::kReturnDocument), keys::kFieldReference, false, NumberForm::AsWritten},
    {keys::KeywordOf(keys::kVoidDocument), {}, true, NumberForm::AsWritten},
    {keys::KeywordOf(keys::kCashier), {}, false, NumberForm::AsWritten},
};
constexpr FieldRule kOtherFields = {{}, {}, false, NumberForm::Amounts};

// A linear search in which the first matching rule wins.
const FieldRule& FieldRuleOf(std::string_view keyword) {
    for (const FieldRule& rule : kFieldRules) {
        if (rule.keyword == keyword) return rule;
    }
    return kOtherFields;
}

constexpr char kQuantity = keys::FieldLetter(keys::kFieldQ);
constexpr char kNumber = keys::FieldLetter(keys::kFieldN);
constexpr char kPrice = keys::FieldLetter(keys::kFieldP);
constexpr char kValue = keys::FieldLetter(keys::kFieldV);
constexpr char kCode = keys::FieldLetter(keys::kFieldC);
constexpr char kReturnMark = keys::FieldLetter(keys::kFieldR);
constexpr char kSMark = keys::FieldLetter(keys::kFieldS);

// A field's value (digits and "." only) as the keyword's rule rewrites it.
std::string RewriteValue(NumberForm numbers, char letter, std::string value) {
    switch (numbers) {
        case NumberForm::Items:
            if (letter == kQuantity) return RewriteNumber(value, 3);
            if (letter == kNumber || letter == kPrice) return RewriteNumber(value, 0);
            return value;
        case NumberForm::Amounts:
            if (letter == kValue || letter == kNumber || letter == kCode) {
                return RewriteNumber(value, 2);
            }
            return value;
        case NumberForm::AsWritten:
            return value;
    }
    // Reached only for a value outside the enumerators.
    return value;
}

}  // namespace

// Maps each byte through kUpper, so the length never changes.
std::string UpperCase1252(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(Upper(c));
    return out;
}

// An empty key matches at `from` when that lies within the text; a key longer than the text never
// matches. Example: ",n" in "SALE,Q2,N5;": ',' is alone, so the loop jumps to index 4, fails on
// 'Q', then jumps to 7, where 'N' matches, and 7 is returned.
std::size_t FindNoCase(std::string_view text, std::string_view key, std::size_t from) {
    if (key.empty() || key.size() > text.size()) {
        return key.empty() && from <= text.size() ? from : std::string_view::npos;
    }
    const bool firstAlone = kAlone[static_cast<unsigned char>(key[0])];
    const unsigned char first = Upper(key[0]);
    for (std::size_t i = from; i + key.size() <= text.size(); ++i) {
        if (firstAlone) {
            // Field keys start with ",": jump from comma to comma.
            i = text.find(key[0], i);
            // Stops once no further occurrence of the first byte leaves room for the whole key.
            if (i == std::string_view::npos || i + key.size() > text.size()) break;
        } else if (Upper(text[i]) != first) {
            continue;
        }
        std::size_t k = 1;
        while (k < key.size() && Upper(text[i + k]) == Upper(key[k])) {
            ++k;
        }
        if (k == key.size()) return i;
    }
    return std::string_view::npos;
}

bool ContainsNoCase(std::string_view text, std::string_view key) {
    return FindNoCase(text, key) != std::string_view::npos;
}

// On the general path the value starts two bytes after the key (two-character keys), and min keeps
// that start inside the line when the key ends it. Example: "SALE,Q2,N5;" with ",N" gives at 7,
// start 9, end 10, value "5".
std::optional<std::string_view> FieldView(std::string_view line, std::string_view key,
                                          bool inInvoiceBlock) {
    if (inInvoiceBlock && key == keys::kFieldText && ContainsNoCase(line, keys::kPrint)) {
        // Invoice texts may hold commas and semicolons: they end only at an ",H" field.
        const std::size_t at = line.find(keys::kFieldText);
        if (at == std::string_view::npos) return std::string_view{};
        std::string_view text = line.substr(at + keys::kFieldText.size());
        const std::size_t h = FindNoCase(text, keys::kFieldH);
        if (h != std::string_view::npos) {
            text = text.substr(0, h);
        } else if (EndsWith(text, ';')) {
            text.remove_suffix(1);
        }
        return text;
    }
    const std::size_t at = FindNoCase(line, key);
    if (at == std::string_view::npos) return std::nullopt;
    const std::size_t start = std::min(at + 2, line.size());
    const std::size_t end = line.find_first_of(",;", start);
    // With no separator after the value, the value runs to the end of the line.
    return line.substr(start, end == std::string_view::npos ? end : end - start);
}

bool GetField(bool upperCase, std::string& value, std::string_view line, std::string_view key,
              bool inInvoiceBlock) {
    // Upper-casing switches the invoice rule off, so an upper-cased read always stops at the next
    // comma or semicolon.
    const std::optional<std::string_view> field =
        FieldView(line, key, inInvoiceBlock && !upperCase);
    // Cleared before the check, so a missing field leaves `value` empty.
    value.clear();
    if (!field) return false;
    value.assign(*field);
    if (upperCase) value = UpperCase1252(value);
    return true;
}

std::optional<std::string> FieldOf(std::string_view line, std::string_view key,
                                   bool inInvoiceBlock) {
    const std::optional<std::string_view> field = FieldView(line, key, inInvoiceBlock);
    if (!field) return std::nullopt;
    return std::string(*field);
}

// The whole line is upper-cased first, then only the bytes of the text value are overwritten with
// blanks. The view keeps the line's length, so the separators and the fields after the text stay
// where they were.
void WriteKeywordView(std::string_view line, bool inInvoiceBlock, std::string& view) {
    view.assign(line);
    for (char& c : view) c = static_cast<char>(Upper(c));
    const std::size_t at = line.find(keys::kFieldText);
    if (at == std::string_view::npos) return;
    if (const auto text = FieldView(line, keys::kFieldText, inInvoiceBlock)) {
        const std::size_t from = at + keys::kFieldText.size();
        // The count is clamped to the bytes left after the text key, so the fill never runs past
        // the view.
        std::fill_n(view.begin() + static_cast<std::ptrdiff_t>(from),
                    std::min(text->size(), view.size() - from), ' ');
    }
}

std::string KeywordView(std::string_view line, bool inInvoiceBlock) {
    std::string view;
    WriteKeywordView(line, inInvoiceBlock, view);
    return view;
}

// The text is cut by erasing only its surplus, so whatever follows (an ",H" field) keeps its
// place. Example: 40 letters, then ";" and no ",H": end - from is 41, so 9 bytes are erased at
// from + 32, the ";" with them, and the final check puts it back.
std::string NormalizeTextLine(std::string_view line, std::size_t maxText) {
    const std::size_t at = line.find(keys::kFieldText);
    if (line.size() <= 6 || at == std::string_view::npos) return std::string(line);
    std::string out(line);
    // Only the text is cut: an ",H" field after it keeps the line's double height.
    const std::size_t from = at + keys::kFieldText.size();
    const std::size_t h = FindNoCase(out, keys::kFieldH, from);
    const std::size_t end = h == std::string::npos ? out.size() : h;
    if (end - from > maxText) out.erase(from + maxText, end - from - maxText);
    // Shorter lines have already returned, so only a 7-byte line gets here: an empty text, which
    // gets one blank before its ";".
    if (out.size() < 8 && EndsWith(out, ';')) out.insert(out.size() - 1, " ");
    // Every entry of this table is one character, so the cut length still holds; the table applies
    // to the whole line, not only its text.
    out = Replace(out, kTextLineTable);
    if (!EndsWith(out, ';')) out += ';';
    return out;
}

std::string NormalizeFieldText(std::string_view text, std::size_t maxText) {
    // Prepends the field letter so that NormalizeTextField finds it, then drops it again.
    return NormalizeTextField(kTextLetter + std::string(text), maxText).substr(1);
}

std::string NormalizeCommandLine(std::string_view line, std::size_t maxText) {
    if (line.empty()) return {};
    std::string out;
    out.reserve(line.size() + 8);
    std::size_t partStart = 0;
    const FieldRule* rule = &kOtherFields;
    bool first = true;
    auto append = [&out](std::string_view part) {
        if (part.empty()) return;
        if (!out.empty()) out += ',';
        out += part;
    };
    // Using <= makes the part after the last comma, even an empty one, go through the loop once;
    // after it, partStart passes the end.
    while (partStart <= line.size()) {
        std::size_t comma = line.find(',', partStart);
        if (comma == std::string_view::npos) comma = line.size();
        const std::string_view part = line.substr(partStart, comma - partStart);
        partStart = comma + 1;
        if (first) {
            first = false;
            // Only the first four bytes of the first part are kept: "sale5" becomes "SALE".
            const std::string keyword = UpperCase1252(part.substr(0, 4));
            rule = &FieldRuleOf(keyword);
            append(keyword);
            continue;
        }
        if (part.empty()) continue;
        // A part holding the text letter anywhere is taken whole as a text field, before any
        // trimming.
        if (part.find(kTextLetter) != std::string_view::npos) {
            append(NormalizeTextField(part, maxText));
            continue;
        }
        const std::string field = UpperCase1252(TrimBlanks(part));
        if (field.empty()) continue;
        const char letter = field[0];
        if (rule->Keeps(letter)) {
            append(field);
            continue;
        }
        std::string value;
        // Only digits and "." survive, so "n05;" gives "05", which the Items rule turns into "5":
        // "sale,q 2,n05;" becomes "SALE,Q2,N5;".
        for (std::size_t i = 1; i < field.size(); ++i) {
            if (IsDigit(field[i]) || field[i] == '.') value += field[i];
        }
        // A mark without a value stays a mark; any other field without one counts 1.
        if (value.empty() && letter != kReturnMark && letter != kSMark) value = "1";
        append(std::string(1, letter) + RewriteValue(rule->numbers, letter, std::move(value)));
    }
    // A ";" left anywhere in the output, such as inside a kept or text field, stops another one
    // from being appended.
    if (out.find(';') == std::string::npos) out += ';';
    return out;
}

}  // namespace kalmar1::conversion
