/*
 * Connects the run's payment step to the payment module: each payment call builds a context from
 * the bridge's settings, data folder, pump and message sink, and state_ carries the payment record
 * on to the payment block and the outcome printout.
 */
#include "app/PaymentBridge.h"

#include "payment/EseguiPagamento.h"
#include "payment/PaymentText.h"
#include "payment/StampaEsitoPOS.h"

namespace kalmar1::app {

// The same payment with an empty callback.
int PaymentBridge::EseguiPagamento(const std::string& commandFilePath) {
    return EseguiPagamentoNotifying(commandFilePath, {});
}

int PaymentBridge::EseguiPagamentoNotifying(const std::string& commandFilePath,
                                            const std::function<void()>& asking) {
    payment::PaymentContext context{settings_, dataFolder_, pump_, messages_};
    context.asking = asking;
    return payment::EseguiPagamento(commandFilePath, state_, context);
}

std::vector<std::string> PaymentBridge::paymentBlock() const {
    return payment::PaymentBlockLines(state_.record);
}

int PaymentBridge::StampaEsitoPOS() {
    return payment::StampaEsitoPOS(state_.record, sender_);
}

}  // namespace kalmar1::app
