#pragma once

#include <cstdint>
#include <string>

#include "payment/PaymentRecord.h"
#include "payment/PaymentServices.h"

namespace kalmar1::payment {

// The payment step of a run, before anything of the request reaches the register. When the
// first line of the command file is a payment line ("PAGA" within its first five characters,
// with ",V" amount in cents, ",P" extra segment and optional ",:" first segment), asks the
// payment service for the payment and fills `state.record` with the outcome; the record is
// cleared first in every run. Writes the reply log when "Log Pagamento POS" is on.
// Returns 0 (no payment asked, or approved), -200 (shut-down while waiting), -201 (service
// error, reply without result, or a payment line that cannot be sent), -202 (refused by the
// terminal) or -203 (service not reachable). Other failures show a message box
// "ERRORE-CHIAMATA-POS = ..." and return the code reached.
std::int16_t EseguiPagamento(const std::string& commandFilePath, PaymentState& state,
                             const PaymentServices& services);

}  // namespace kalmar1::payment
