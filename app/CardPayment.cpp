/*
 * Forwards the PaymentStep calls to the payment module. Each payment call builds a fresh
 * PaymentServices from the held references. The single PaymentState keeps the record that
 * paymentBlock and StampaEsitoPOS read later.
 */
#include "app/CardPayment.h"

#include "payment/EseguiPagamento.h"
#include "payment/PaymentText.h"
#include "payment/StampaEsitoPOS.h"

namespace kalmar1::app {

int CardPayment::EseguiPagamento(const std::string& commandFilePath) {
    // The {} is an empty std::function, so this path runs with no asking callback.
    return EseguiPagamentoNotifying(commandFilePath, {});
}

int CardPayment::EseguiPagamentoNotifying(const std::string& commandFilePath,
                                          const std::function<bool()>& asking) {
    payment::PaymentServices services{settings_, dataFolder_, pump_, messages_};
    services.asking = asking;
    return payment::EseguiPagamento(commandFilePath, state_, services);
}

std::vector<std::string> CardPayment::paymentBlock() const {
    return payment::PaymentBlockLines(state_.record);
}

int CardPayment::StampaEsitoPOS() {
    return payment::StampaEsitoPOS(state_.record, sender_);
}

}  // namespace kalmar1::app
