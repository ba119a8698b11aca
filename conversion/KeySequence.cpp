#include "conversion/KeySequence.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "conversion/DecimalText.h"
#include "platform/SafeFiles.h"

namespace kalmar1::conversion {
namespace {

// What has been typed since the last written line.
struct KeyState {
    std::string buffer;
    std::string quantity;
    std::string price;
    std::string number;
    std::string cashier;
    std::string modifier;
    std::string text;
    std::string keyword;
    bool tender = false;
    bool discount = false;
    bool percentage = false;
    bool subtotal = false;
    bool returnMark = false;
    bool sMark = false;
};

bool IsOne(const std::string& value) {
    return LeadingValue(value) == 1;
}

// The keyword line for the state's keyword, or nothing (an operator or cashier key without a
// number).
void WriteLine(const KeyState& s, std::vector<std::string>& lines) {
    std::string line;
    if (s.keyword == "CLER" || s.keyword == "OPER") {
        if (s.cashier.empty()) return;
        line = s.keyword + ",C" + s.cashier;
    } else if (s.keyword == "SALE") {
        if (s.text.empty()) {
            line = "SALE,N" + s.number;
        } else {
            line = "PLUD,C[1]";
            if (!s.number.empty()) line += ",N" + s.number;
            line += ",:" + s.text;
        }
        if (!s.quantity.empty() && !IsOne(s.quantity)) line += ",Q" + s.quantity;
        if (!s.price.empty()) line += ",P" + s.price;
        if (s.returnMark) {
            line += ",R";
        } else if (s.sMark) {
            line += ",S";
        }
    } else {
        line = s.keyword;
        if (!s.number.empty()) line += ",N" + s.number;
        if (!s.text.empty()) line += ",:" + s.text;
        if (!s.discount && !s.quantity.empty() && !IsOne(s.quantity)) line += ",Q" + s.quantity;
        if (s.tender) {
            if (!s.price.empty()) line += ",V" + s.price;
        } else if (s.discount && s.percentage) {
            if (!s.quantity.empty() && !IsOne(s.quantity)) line += ",%" + s.quantity;
        } else if (!s.discount) {
            if (!s.price.empty()) line += ",P" + s.price;
        } else if (!s.price.empty()) {
            line += ",V" + s.price;
        }
    }
    if (s.discount && s.subtotal) lines.push_back("SUBT;");
    lines.push_back(line + ";");
}

void ModifierKey(KeyState& s) {
    s.modifier = s.buffer;
    if (s.modifier.empty()) return;
    struct Adjustment {
        long value;
        const char* keyword;
        bool percentage;
        bool subtotal;
    };
    static constexpr Adjustment kAdjustments[] = {
        {1, "DISC", true, false},  {2, "DOST", true, true},  {3, "COUP", false, false},
        {4, "COST", false, true},  {5, "MAGG", true, false}, {6, "MOST", true, true},
        {7, "ADDI", false, false}, {8, "ADDS", false, true}};
    const double value = LeadingValue(s.modifier);
    if (value == 9) {
        s.returnMark = true;
    } else if (value == 0) {
        s.sMark = true;
    } else if (value == 12 || value == 13) {
        // Credit and euro recovery read their amount from V, as a payment does.
        s.keyword = value == 12 ? "CRED" : "RECO";
        s.tender = true;
    } else {
        s.discount = true;
        for (const Adjustment& a : kAdjustments) {
            if (value == static_cast<double>(a.value)) {
                s.keyword = a.keyword;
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
    const double value = LeadingValue(s.number);
    if (value == 1) {
        s.keyword = "CASH";
    } else if (value == 2) {
        s.keyword = "CHEQ";
    } else if (value == 3) {
        s.keyword = "CARD";
    } else if (value > 3) {
        s.keyword = "TEND";
    }
    if (s.keyword == "CASH" || s.keyword == "CHEQ" || s.keyword == "CARD") s.number.clear();
}

// The barcode key with a number writes a fixed test barcode line at once.
void BarcodeKey(KeyState& s, std::vector<std::string>& lines) {
    s.number = s.buffer;
    const double value = LeadingValue(s.number);
    const char* type = value == 1                 ? "1"
                       : value == 2               ? "2"
                       : value == 3 || value == 4 ? "4"
                                                  : nullptr;
    if (type != nullptr) {
        lines.push_back(std::string("BARC,T") + type + ",H0,1234567890123;");
        s.number.clear();
    }
}

}  // namespace

bool KeyLetterCommand(char key, std::vector<std::string>& lines) {
    // "a" and "K" carry the comma of their keyword keys, without which the converter would
    // not recognise them.
    const char* line = nullptr;
    switch (key) {
        case 'a':
            line = "OPEN,;";
            break;
        case 'K':
            line = "CLEA,;";
            break;
        case 'j':
            line = "OPNF;";
            break;
        case 'J':
            line = "CLNF;";
            break;
        case '=':
            line = "SUBT;";
            break;
        case 'c':
            line = "REGK;";
            break;
        case 'z':
            line = "ZKEY;";
            break;
        case 'y':
            line = "MGRK;";
            break;
        case 'x':
            line = "XKEY;";
            break;
        default:
            return false;
    }
    lines.emplace_back(line);
    return true;
}

void TranslateKeySequence(std::string_view stream, std::vector<std::string>& lines) {
    KeyState s;
    bool inText = false;
    for (char c : stream) {
        if (c == '"') {
            inText = !inText;
            if (inText) s.text.clear();
            continue;
        }
        if (inText) {
            s.text += c == ',' ? '.' : c;
            continue;
        }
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
                if (s.buffer.empty()) {
                    s.buffer += c;
                    clearsBuffer = false;
                } else {
                    BarcodeKey(s, lines);
                }
                break;
            case '@':
                s.keyword = "PRNT";
                break;
            case '>':
                s.keyword = "DISP,N1,C2";
                break;
            case 'O':
                s.number = s.cashier = s.buffer;
                s.keyword = "OPER";
                break;
            case 'F':
                s.number = s.buffer;
                s.keyword = "FUNC";
                break;
            case '#':
                s.cashier = s.buffer;
                s.keyword = "CLER";
                break;
            case 'M':
                ModifierKey(s);
                break;
            case 'R':
                s.number = s.buffer;
                s.keyword = "SALE";
                break;
            case 'P':
                s.number = s.buffer;
                s.keyword = "PLUI";
                break;
            default:
                s.buffer += c;
                clearsBuffer = false;
                break;
        }
        if (clearsBuffer) s.buffer.clear();
        if (!s.keyword.empty()) {
            WriteLine(s, lines);
            s = KeyState{};
        }
    }
}

ConversionResult ConvertXonXoffFile(const std::string& inputPath, const std::string& outputPath) {
    std::error_code ec;
    std::filesystem::remove(outputPath, ec);
    std::ifstream in(inputPath, std::ios::binary);
    if (!in) return ConversionResult::KeySequenceUnreadable;
    std::string stream;
    for (std::istreambuf_iterator<char> it(in), end; it != end; ++it) {
        if (*it != '\r' && *it != '\n') stream += *it;
    }
    if (!in.eof() && in.fail()) return ConversionResult::KeySequenceUnreadable;
    const auto size = std::filesystem::file_size(inputPath, ec);
    if (ec || size == 0) return ConversionResult::KeySequenceUnreadable;
    std::vector<std::string> lines;
    TranslateKeySequence(stream, lines);
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return platform::ReplaceFile(outputPath, text).ok ? ConversionResult::Done
                                                      : ConversionResult::KeySequenceNotWritten;
}

}  // namespace kalmar1::conversion
