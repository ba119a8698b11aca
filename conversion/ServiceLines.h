#pragma once

#include <string>
#include <string_view>

#include "conversion/ConversionRun.h"

// The lines that work the register rather than the receipt: journal reprints, readings
// (READ), commands passed through as written (TRAS), the register's date (REDT, SEDT, DGDD),
// and the keys, operator, cashier, functions and lottery code.
namespace kalmar1::conversion {

// The service keys, read on the line as the host wrote it. True when the line is done; a date
// line with an invalid date leaves its mark and goes on through the other keywords.
bool ServiceLine(ConversionRun& run);

void OperatorLine(ConversionRun& run);
void CashierLine(ConversionRun& run);
void FunctionLine(ConversionRun& run);
void LotteryLine(ConversionRun& run);

// The output file of a READ line: the host's name from the text field, placed in the data
// folder or used as given when it holds a folder ("\" or "/"), with ".00<channel>" added
// when it has no extension; DataReceived.txt in the data folder when no name is given.
std::string GetDumpFileName(std::string_view line, const std::string& dataFolder, int channel);

}  // namespace kalmar1::conversion
