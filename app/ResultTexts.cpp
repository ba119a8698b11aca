/*
 * Builds the texts the host reads back from register answers and error numbers: SR_ERR messages,
 * the SR_OUT time, date, version and serial lines, the serial number taken from the model answer,
 * and the five SR_MATR lines. The functions share no state. They cut register answers by 1-based
 * positions through Mid, so an answer that is too short gives shorter or empty pieces rather than
 * throwing, and they zero-pad numbers to four digits through FourDigits.
 */
#include "app/ResultTexts.h"

#include <cmath>
#include <cstdio>

#include "protocol/Numbers.h"
#include "protocol/RegisterStates.h"

namespace kalmar1::app {

namespace {

const char kGenericText[] = "Errore generico sull'Ecr; correggere e riavviare l'esecuzione";

// Characters `count` from the 1-based `from`, cut to what the text has.
std::string Mid(const std::string& s, std::size_t from, std::size_t count) {
    // Position 0 or one past the end gives an empty text, and substr cuts `count` to what is left:
    // Mid("abc", 2, 10) is "bc".
    if (from < 1 || from > s.size()) return {};
    return s.substr(from - 1, count);
}

std::string FourDigits(double value) {
    char buf[32];
    // llround rounds halves away from zero, and %04lld pads to at least four characters without
    // cutting: 41 gives "0041", 12345 stays "12345".
    std::snprintf(buf, sizeof buf, "%04lld", static_cast<long long>(std::llround(value)));
    return buf;
}

}  // namespace

std::string GenericErrorMessage(int code) {
    // Only the length of the decimal text decides the padding: 5 becomes "005" and gives "E005",
    // 42 gives "E042", and 123 stays as it is.
    std::string s = std::to_string(code);
    if (s.size() == 1)
        s = "00" + s;
    else if (s.size() == 2)
        s = "0" + s;
    return "E" + s + ": " + kGenericText;
}

EcrErrorAction EcrErrorActionFor(int number) {
    EcrErrorAction a;
    // A number not listed here gets the generic message with that number as its code.
    switch (number) {
        case 0:
        case protocol::kErrorUnsupported:
        case 807:
            a.ignored = true;
            break;
        case protocol::kErrorCoverOpen:
        case protocol::kErrorCoverOpenOther:
            a.errMessage = "E103: Coperchio aperto: chiudere coperchio";
            break;
        case protocol::kErrorPaperOut:
        case protocol::kErrorPaperOutOther:
            a.errMessage = "E104: Fine carta scontrino, sostituire il rotolo";
            break;
        case protocol::kErrorJournalPaperOut:
            a.errMessage = "E105: Fine carta giornale, sostituire il rotolo";
            break;
        case protocol::kErrorBothPaperOut:
            a.errMessage = "E106: Fine carta scontrino + giornale, sostituire i rotoli";
            break;
        case protocol::kErrorKeyPosition:
            a.errMessage = kKeyInPositionMessage;
            break;
        default:
            a.errMessage = GenericErrorMessage(number);
            break;
    }
    return a;
}

std::string OutTimeLine(const std::string& dateAnswer) {
    const std::string d = Mid(dateAnswer, 2, 10);
    // The time starts at position 13 when the ten characters after the first hold no blank, and at
    // position 11 when they do.
    const std::string t =
        d.find(' ') == std::string::npos ? Mid(dateAnswer, 13, 5) : Mid(dateAnswer, 11, 5);
    return "TIME,CASS. 1 " + t + " CASSA   1 ,E,A1;";
}

std::string OutDateLine(const std::string& dateAnswer, bool rt, const std::string& documentNumber,
                        const std::string& closureCount) {
    const std::string d10 = Mid(dateAnswer, 2, 10);
    const std::size_t blank = d10.find(' ');
    const std::string d =
        blank == std::string::npos ? Mid(d10, 1, 6) + Mid(d10, 9, 2) : d10.substr(0, blank);
    const std::string n = FourDigits(protocol::LeadingNumber(documentNumber));
    if (rt) {
        // The RT form puts the closure count plus one before the document number. A closure count
        // read as 12 with document 41 gives "0013-0041".
        const std::string z = FourDigits(protocol::LeadingNumber(closureCount) + 1);
        return "DATE," + d + "  SCONTR. N. " + z + "-" + n + ",E,A1;";
    }
    return "DATE," + d + "  SCONTR. N." + n + ",E,A1;";
}

std::string OutVersionLine(int major, int minor, int revision) {
    return "Versione " + std::to_string(major) + "." + std::to_string(minor) + ".0." +
           std::to_string(revision);
}

std::string OutSerialLine(const std::string& serial) {
    return "MATR," + serial + ";";
}

std::optional<std::string> SerialFromModelAnswer(const std::string& answer) {
    const std::size_t m = answer.find('m');
    // The answer must hold an "m" and be exactly 14 characters long. `p` is the position of the
    // first "m", counted from 1.
    if (m == std::string::npos || answer.size() != 14) return std::nullopt;
    const std::size_t p = m + 1;  // 1-based, as the register's layout is described
    std::string serial;
    // After "U1" the serial is rebuilt as 2 characters from p+5, then "M", then "U1", then 6
    // characters from p+7, which makes 11 characters in all.
    if (Mid(answer, p + 2, 2) == "U1") {
        serial = Mid(answer, p + 5, 2) + "M" + Mid(answer, p + 2, 2) + Mid(answer, p + 7, 6);
    } else {
        serial = Mid(answer, p + 2, 11);
    }
    // An "m" too near the end leaves Mid short of text, so the serial is shorter than 11
    // characters and is refused.
    if (serial.size() != 11) return std::nullopt;
    return serial;
}

std::vector<std::string> MatrLines(const std::string& serial, bool rt, const std::string& firmware,
                                   int major, int minor, int revision) {
    return {serial, rt ? "Stato: RT" : "Stato :MF", "DriverType: RCH LAN ",
            "Version: " + std::to_string(major) + "." + std::to_string(minor) + "." +
                std::to_string(revision),
            "FW: " + firmware};
}

}  // namespace kalmar1::app
