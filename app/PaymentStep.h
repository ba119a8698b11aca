#pragma once

#include <functional>
#include <string>
#include <vector>

namespace kalmar1::app {

// The card payment's part in a run: before the receipt, in SR_OUT, and after the receipt.
// The do-nothing defaults are a run without payment.
class PaymentStep {
public:
    virtual ~PaymentStep() = default;
    // 0 when no payment is needed or it was approved; -200 to -203 when it failed.
    virtual int EseguiPagamento(const std::string& /*commandFilePath*/) { return 0; }
    // The same; `asking` is called just before the payment service is asked, when it is, and
    // answers whether it may be asked.
    virtual int EseguiPagamentoNotifying(const std::string& commandFilePath,
                                         const std::function<bool()>& /*asking*/) {
        return EseguiPagamento(commandFilePath);
    }
    // Whether the command file asked for a payment (SR_OUT then carries the payment block).
    virtual bool paymentRequested() const { return false; }
    virtual std::vector<std::string> paymentBlock() const { return {}; }
    // Prints the payment outcome on the register; the result is not used by the run.
    virtual int StampaEsitoPOS() { return 0; }
};

}  // namespace kalmar1::app
