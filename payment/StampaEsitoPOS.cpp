/*
 * Sends each payment receipt command to the register in order and ignores their outcomes.
 */
#include "payment/StampaEsitoPOS.h"

#include "payment/PaymentText.h"

namespace kalmar1::payment {

int StampaEsitoPOS(const PosPaymentRecord& record, ecrlink::CommandSender& sender) {
    for (const std::string& command : PaymentReceiptCommands(record)) {
        sender.Send(command);
    }
    return 0;
}

}  // namespace kalmar1::payment
