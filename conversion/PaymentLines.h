#pragma once

#include "conversion/ConversionRun.h"

// Payments and cash movements: change, the tenders (CASH, CHEQ, CRED, CARD, TICK, TEND,
// BANC), withdrawals and deposits, and the euro recovery printed in a non-fiscal document.
namespace kalmar1::conversion {

void PaymentLines(ConversionRun& run);
void EuroRecoveryLine(ConversionRun& run);

}  // namespace kalmar1::conversion
