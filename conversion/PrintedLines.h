#pragma once

#include "conversion/ConversionRun.h"

// What the register prints or shows besides the sale: non-fiscal documents (OPNF, CLNF),
// printed text (PRNT), courtesy lines (EXTL), the display (DISP), QR codes and barcodes.
// Courtesy lines and codes outside a non-fiscal document are held back and printed after
// the document.
namespace kalmar1::conversion {

void OpenNonFiscalLine(ConversionRun& run);
void CloseNonFiscalLine(ConversionRun& run);
void CourtesyLine(ConversionRun& run);
void PrintLine(ConversionRun& run);
void DisplayLine(ConversionRun& run);
void QrCodeLine(ConversionRun& run);
void BarcodeLine(ConversionRun& run);

// After the last line: the printed lines held back go out, in a non-fiscal document of their
// own on group A registers.
void FinishPrintedLines(ConversionRun& run);

}  // namespace kalmar1::conversion
