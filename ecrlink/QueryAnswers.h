#pragma once

// Reading the answers of the identification and state queries. Pure: answer payloads in,
// texts and flags out. A payload shorter than a field gives the part that is there.

#include <string>
#include <string_view>

#include "ecrlink/EcrInfo.h"

namespace kalmar1::ecrlink {

// Model flags from the model answer: group A for "T2", "T3", "R8", "U1", "V6" or "24"; group B
// is set (never cleared) for "24", "U1" or "V6".
void ApplyModelAnswer(EcrInfo& info, std::string_view modelAnswer);

// Whether a features answer marks the register as of the RT kind: a non-empty answer, and a
// model answer without "R8" and "T2".
bool ReturnsEnabledFor(std::string_view featuresAnswer, std::string_view modelAnswer);

// The five characters that follow "v." and two more characters of a firmware answer; false
// when the answer has no "v.".
bool FirmwareFromAnswer(std::string_view answer, std::string& firmware);

// The value of a totals answer: with `prefix` in front, the number in the 12 characters after
// it, without leading zeros (fraction after `decimalSeparator`); otherwise the answer without
// its first and last character, with every "." and "," removed.
std::string TotalValue(std::string_view answer, std::string_view prefix, char decimalSeparator);

// The document number at positions 10 to 13 of a status answer, leading zeros as blanks; "0"
// when nothing else is left.
std::string StatusNumberText(std::string_view statusAnswer);

// The date answer as "REDT,D" ddmmyy ",T" hhmmss ";" (compact) or ddmmyy "/" hhmmss.
std::string EcrDateText(std::string_view dateAnswer, bool compact);

}  // namespace kalmar1::ecrlink
