#pragma once

#include "ecrlink/CommandSender.h"
#include "payment/PaymentRecord.h"

namespace kalmar1::payment {

// Prints the payment receipt on the register as a non-fiscal document: the approved form when
// `TransactionResult` is "00", the refused form otherwise; nothing when no payment was
// requested. Each command is sent once and its outcome ignored, so a failing line does not
// stop the rest. Always returns 0. The caller skips it when "Disab. Stampa Ricevuta Pag." is on.
int StampaEsitoPOS(const PosPaymentRecord& record, ecrlink::CommandSender& sender);

}  // namespace kalmar1::payment
