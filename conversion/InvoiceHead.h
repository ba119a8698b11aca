#pragma once

#include "conversion/ConversionRun.h"

// The invoice printed on the receipt printer: its opening (OPFS) and closing (CLFS) lines.
// Group A registers without group B take the header inline, five lines and the start; the
// others open with the invoice total.
namespace kalmar1::conversion {

void InvoiceHeadLines(ConversionRun& run);

}  // namespace kalmar1::conversion
