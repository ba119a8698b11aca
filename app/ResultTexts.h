#pragma once

// What the host reads back, as pure text builders: the SR_ERR messages of register errors,
// the SR_OUT closing lines and the SR_MATR identification record.

#include <optional>
#include <string>
#include <vector>

namespace kalmar1::app {

// SR_ERR of a register whose key is not in the working position.
inline constexpr char kKeyInPositionMessage[] =
    "E042: Chiave Ecr in posizione; spostare in R e riavviare l'esecuzione";

// "E" + the code (at least three characters, zero-padded on the left when shorter) + ": " +
// the generic text. 5 gives E005, -20 gives E-20, -100 gives E-100.
std::string GenericErrorMessage(int code);

// What an error number that the register reports means for the host.
struct EcrErrorAction {
    bool ignored = false;    // 0, 31 and 807: nothing at all
    std::string errMessage;  // written into SR_ERR
};
EcrErrorAction EcrErrorActionFor(int number);

// The SR_OUT closing lines 1 and 2 from the register's date answer `dateAnswer`, the document
// number and the closure count as the register gave them (texts, possibly blank-padded or
// empty). `rt`: the register is of the RT kind.
std::string OutTimeLine(const std::string& dateAnswer);
std::string OutDateLine(const std::string& dateAnswer, bool rt, const std::string& documentNumber,
                        const std::string& closureCount);
// "Versione 1.0.0.1" for version 1.0.1.
std::string OutVersionLine(int major, int minor, int revision);
std::string OutSerialLine(const std::string& serial);

// The serial number the register states in its model answer; nothing when the answer holds no
// "m" or does not have the one length the register uses (14 characters).
std::optional<std::string> SerialFromModelAnswer(const std::string& answer);

// The five lines of SR_MATR.
std::vector<std::string> MatrLines(const std::string& serial, bool rt, const std::string& firmware,
                                   int major, int minor, int revision);

}  // namespace kalmar1::app
