#pragma once

#include <string>
#include <vector>

#include "conversion/ConversionRun.h"

// Sales (SALE, PLUD), their S fields, and the discounts and surcharges on an item or on the
// subtotal. With "Abilita Inversione Sconti su Reso" on, a returned item is held back until
// its coupon, if one follows, can be taken off its refund.
namespace kalmar1::conversion {

// The S, S1, S2 and S3 fields, read on every line before its sale.
void ReadItemModifiers(ConversionRun& run);

void SaleLine(ConversionRun& run);
void PluLine(ConversionRun& run);

// DISC, MAGG, ADDS, ADDI, DOST, MOST, COUP and COST; none of them inside a return document.
void AdjustmentLines(ConversionRun& run);

// What a held return item sends: at its price, or with a coupon at its net refund as one
// line (the amount less the coupon, never below 0), then its code line.
std::vector<std::string> HeldItemCommands(const PendingReturnItem& item);

}  // namespace kalmar1::conversion
