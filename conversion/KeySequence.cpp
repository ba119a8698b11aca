/*
 * Turns a stream of typed register keys into keyword lines. TranslateKeySequence walks the
 * characters once. Digits and other plain characters collect in a buffer, and each key character
 * moves the buffer into a KeyState field or sets the keyword. As soon as a keyword is set,
 * WriteLine appends the finished line and the state starts over. Key letters and quoted text
 * bypass the buffer. ConvertXonXoffFile reads the file, joins its lines, runs the translation and
 * writes the result as CR LF lines through WriteWorkFile.
 */
#include "conversion/KeySequence.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "conversion/DecimalText.h"
#include "conversion/Keywords.h"
#include "conversion/WorkFiles.h"

namespace kalmar1::conversion {
namespace {

// What has been typed since the last written line.
struct KeyState {
    // Characters not taken by a key. Every key except '.' and a 'Z' typed on an empty buffer
    // empties it after use.
    std::string buffer;
    // Set by '*'. On a percentage adjustment it is written as the percent, elsewhere as Q; in both
    // cases it is left out when it reads as 1.
    std::string quantity;
    // Set by 'H'. It is written as V for tenders and amount adjustments, and as P otherwise.
    std::string price;
    std::string number;
    // Set by '#' and 'O'. Without it, those keys write no line.
    std::string cashier;
    std::string modifier;
    // Quoted text, with commas turned into dots.
    std::string text;
    // Once this is non-empty, the line is written and the whole state is reset.
    std::string keyword;
    // Sends the price as V, as a payment does.
    bool tender = false;
    // Set by M for any value except 0, 9, 12 and 13. It keeps Q off the line.
    bool discount = false;
    bool percentage = false;
    // Adds a subtotal line before the adjustment.
    bool subtotal = false;
    // M9 and M0 marks, which wait for the next sale's R or S field.
    bool returnMark = false;
    bool sMark = false;
};

// Compares the leading value, so "1", "1.0" and "01" all count as one and are left off the line.
bool IsOne(const std::string& value) {
    return LeadingValue(value) == 1;
}

// A field of a keyword line: its key and its value.
std::string Field(std::string_view key, std::string_view value) {
    std::string field(key);
    field += value;
    return field;
}

// A keyword line with no field, as a key written alone ends it.
std::string Alone(std::string_view key) {
    return std::string(key) + ";";
}

// The keyword line for the state's keyword, or nothing (an operator or cashier key without a
// number).
void WriteLine(const KeyState& s, std::vector<std::string>& lines) {
    std::string line;
    if (s.keyword == keys::KeywordOf(keys::kCashier) ||
        s.keyword == keys::KeywordOf(keys::kOperator)) {
        // An O or # key with nothing typed sets the keyword but writes nothing; the state is reset
        // all the same.
        if (s.cashier.empty()) return;
        line = s.keyword + Field(keys::kFieldC, s.cashier);
    } else if (s.keyword == keys::KeywordOf(keys::kSale)) {
        // A sale with text becomes a PLU line with code "[1]", its number only when one was typed,
        // and the text.
        if (s.text.empty()) {
            line = std::string(keys::KeywordOf(keys::kSale)) + Field(keys::kFieldN, s.number);
        } else {
            line = std::string(keys::KeywordOf(keys::kPlu)) + Field(keys::kFieldC, "[1]");
            if (!s.number.empty()) line += Field(keys::kFieldN, s.number);
            line += Field(keys::kFieldText, s.text);
        }
        if (!s.quantity.empty() && !IsOne(s.quantity)) line += Field(keys::kFieldQ, s.quantity);
        if (!s.price.empty()) line += Field(keys::kFieldP, s.price);
        // R takes precedence when both M9 and M0 were typed before the sale.
        if (s.returnMark) {
            line += keys::kFieldR;
        } else if (s.sMark) {
            line += keys::kFieldS;
        }
    } else {
        line = s.keyword;
        if (!s.number.empty()) line += Field(keys::kFieldN, s.number);
        if (!s.text.empty()) line += Field(keys::kFieldText, s.text);
        if (!s.discount && !s.quantity.empty() && !IsOne(s.quantity)) {
            line += Field(keys::kFieldQ, s.quantity);
        }
        if (s.tender) {
            if (!s.price.empty()) line += Field(keys::kFieldV, s.price);
        } else if (s.discount && s.percentage) {
            // The percent is the typed quantity: 10*1M writes the item percent discount line with
            // percent 10.
            if (!s.quantity.empty() && !IsOne(s.quantity)) {
                line += Field(keys::kFieldPercent, s.quantity);
            }
        } else if (!s.discount) {
            if (!s.price.empty()) line += Field(keys::kFieldP, s.price);
        } else if (!s.price.empty()) {
            line += Field(keys::kFieldV, s.price);
        }
    }
    // A subtotal adjustment (M2, M4, M6, M8) is preceded by a subtotal line written alone.
    if (s.discount && s.subtotal) lines.push_back(Alone(keys::kSubtotal));
    lines.push_back(line + ";");
}

void ModifierKey(KeyState& s) {
    s.modifier = s.buffer;
    // An M with nothing typed changes nothing and writes no line.
    if (s.modifier.empty()) return;
    struct Adjustment {
        long value;
        std::string_view key;
        bool percentage;
        bool subtotal;
    };
    static constexpr Adjustment kAdjustments[] = {{1, keys::kItemPercentDiscount, true, false},
                                                  {2, keys::kSubtotalPercentDiscount, true, true},
                                                  {3, keys::kCoupon, false, false},
                                                  {4, keys::kSubtotalDiscount, false, true},
                                                  {5, keys::kItemPercentSurcharge, true, false},
                                                  {6, keys::kSubtotalPercentSurcharge, true, true},
                                                  {7, keys::kItemSurcharge, false, false},
                                                  {8, keys::kSubtotalSurcharge, false, true}};
    // Value 9 marks the next sale as a return and 0 gives it the S field. Neither sets a keyword,
    // so the mark waits for the sale.
    const double value = LeadingValue(s.modifier);
    if (value == 9) {
        s.returnMark = true;
    } else if (value == 0) {
        s.sMark = true;
    } else if (value == 12 || value == 13) {
        // Credit and euro recovery read their amount from V, as a payment does.
        s.keyword = keys::KeywordOf(value == 12 ? keys::kCredit : keys::kEuroRecovery);
        s.tender = true;
    } else {
        // Values 1 to 8 pick a table entry whose line is written at once. Any other value sets
        // only discount, which stays until the next written line.
        s.discount = true;
        for (const Adjustment& a : kAdjustments) {
            if (value == static_cast<double>(a.value)) {
                s.keyword = keys::KeywordOf(a.key);
                s.percentage = a.percentage;
                s.subtotal = a.subtotal;
                s.modifier.clear();
            }
        }
    }
}

void TenderKey(KeyState& s) {
    s.number = s.buffer;
    if (s.number.empty()) return;
    s.tender = true;
    // Tenders 1 to 3 have keywords of their own; the others are TEND with their number.
    static constexpr std::string_view kOwnKeywords[] = {keys::kCash, keys::kCheque, keys::kCard};
    // 2T gives the cheque keyword with no number, and 5T gives TEND with N 5. A value up to 3 that
    // is not 1, 2 or 3 (such as 0 or 1.5) sets tender but no keyword.
    const double value = LeadingValue(s.number);
    for (std::size_t i = 0; i < std::size(kOwnKeywords); ++i) {
        if (value == static_cast<double>(i + 1)) {
            s.keyword = kOwnKeywords[i];
            s.number.clear();
        }
    }
    if (value > 3) s.keyword = keys::KeywordOf(keys::kTender);
}

// The barcode key with a number writes a fixed test barcode line at once.
constexpr std::string_view kTestBarcode = "1234567890123";

void BarcodeKey(KeyState& s, std::vector<std::string>& lines) {
    s.number = s.buffer;
    // Types 1 and 2 are written as typed, and 3 and 4 both as type 4. Any other number writes
    // nothing and leaves number set.
    const double value = LeadingValue(s.number);
    const char* type = value == 1                 ? "1"
                       : value == 2               ? "2"
                       : value == 3 || value == 4 ? "4"
                                                  : nullptr;
    if (type != nullptr) {
        lines.push_back(std::string(keys::kBarcode) + Field(keys::kFieldT, type) +
                        Field(keys::kFieldH, "0") + "," + std::string(kTestBarcode) + ";");
        s.number.clear();
    }
}

}  // namespace

bool KeyLetterCommand(char key, std::vector<std::string>& lines) {
    // Each key is written whole: "a" and "K" keep the comma of their keys (OPEN,; CLEA,;),
    // without which the converter would not recognise them.
    struct KeyLetter {
        char letter;
        std::string_view key;
    };
    static constexpr KeyLetter kKeyLetters[] = {
        {'a', keys::kOpen},           {'K', keys::kClear},      {'j', keys::kOpenNonFiscal},
        {'J', keys::kCloseNonFiscal}, {'=', keys::kSubtotal},   {'c', keys::kRegisterKey},
        {'z', keys::kZKey},           {'y', keys::kManagerKey}, {'x', keys::kXKey}};
    for (const KeyLetter& k : kKeyLetters) {
        if (k.letter == key) {
            lines.push_back(Alone(k.key));
            return true;
        }
    }
    return false;
}

void TranslateKeySequence(std::string_view stream, std::vector<std::string>& lines) {
    KeyState s;
    bool inText = false;
    for (char c : stream) {
        if (c == '"') {
            // Each quote toggles text mode. An opening quote drops any earlier text, and a closing
            // one keeps the text for the next written line.
            inText = !inText;
            if (inText) s.text.clear();
            continue;
        }
        if (inText) {
            s.text += c == ',' ? '.' : c;
            continue;
        }
        // Spaces are skipped. Key letters write their line at once and leave the buffer and
        // KeyState as they are, so a pending quantity or price survives them.
        if (c == ' ' || KeyLetterCommand(c, lines)) continue;
        bool clearsBuffer = true;
        switch (c) {
            case '.':
                s.buffer += c;
                clearsBuffer = false;
                break;
            case '*':
                s.quantity = s.buffer;
                break;
            case 'H':
                s.price = s.buffer;
                break;
            case 'T':
                TenderKey(s);
                break;
            case 'Z':
                // A 'Z' typed on an empty buffer goes into the buffer as a character. Typed after
                // something else, it is the barcode key.
                if (s.buffer.empty()) {
                    s.buffer += c;
                    clearsBuffer = false;
                } else {
                    BarcodeKey(s, lines);
                }
                break;
            case '@':
                s.keyword = keys::KeywordOf(keys::kPrint);
                break;
            case '>':
                // The display key's keyword already carries its N 1 and C 2 fields.
                s.keyword = std::string(keys::KeywordOf(keys::kDisplay)) +
                            Field(keys::kFieldN, "1") + Field(keys::kFieldC, "2");
                break;
            case 'O':
                // The operator's number serves both as N and as the cashier written in C.
                s.number = s.cashier = s.buffer;
                s.keyword = keys::KeywordOf(keys::kOperator);
                break;
            case 'F':
                s.number = s.buffer;
                s.keyword = keys::KeywordOf(keys::kFunction);
                break;
            case '#':
                s.cashier = s.buffer;
                s.keyword = keys::KeywordOf(keys::kCashier);
                break;
            case 'M':
                ModifierKey(s);
                break;
            case 'R':
                s.number = s.buffer;
                s.keyword = keys::KeywordOf(keys::kSale);
                break;
            case 'P':
                s.number = s.buffer;
                s.keyword = keys::kPluByNumber;
                break;
            default:
                s.buffer += c;
                clearsBuffer = false;
                break;
        }
        if (clearsBuffer) s.buffer.clear();
        // Example: 3*150H2R sets quantity 3, price 150 and number 2, then writes the SALE line
        // with N 2, Q 3 and P 150. Values typed before a key that sets no keyword stay for the
        // next line.
        if (!s.keyword.empty()) {
            WriteLine(s, lines);
            s = KeyState{};
        }
    }
}

ConversionResult ConvertXonXoffFile(const std::string& inputPath, const std::string& outputPath) {
    std::error_code ec;
    // The old output is removed first, so a failed read leaves no output behind.
    std::filesystem::remove(outputPath, ec);
    std::ifstream in(inputPath, std::ios::binary);
    if (!in) return ConversionResult::KeySequenceUnreadable;
    std::string stream;
    for (std::istreambuf_iterator<char> it(in), end; it != end; ++it) {
        // Dropping CR and LF joins the file's lines into one key stream.
        if (*it != '\r' && *it != '\n') stream += *it;
    }
    if (!in.eof() && in.fail()) return ConversionResult::KeySequenceUnreadable;
    const auto size = std::filesystem::file_size(inputPath, ec);
    // The size is checked after reading: a missing size or an empty file is unreadable and nothing
    // is written.
    if (ec || size == 0) return ConversionResult::KeySequenceUnreadable;
    std::vector<std::string> lines;
    TranslateKeySequence(stream, lines);
    std::string text;
    // Each keyword line ends with CR LF.
    for (const std::string& line : lines) text += line + "\r\n";
    return WriteWorkFile(outputPath, text).ok ? ConversionResult::Done
                                              : ConversionResult::KeySequenceNotWritten;
}

}  // namespace kalmar1::conversion
