#pragma once

// The card payment's part in a run, carried out by the payment service client.

#include "app/PaymentStep.h"
#include "payment/PaymentRecord.h"

namespace kalmar1::ecrlink {
class CommandSender;
}
namespace kalmar1::platform {
class EventPump;
class MessageSink;
}  // namespace kalmar1::platform

namespace kalmar1::app {

class CardPayment : public PaymentStep {
public:
    // Everything is held by reference and read at each call.
    CardPayment(const payment::PaymentSettings& settings, const std::string& dataFolder,
                platform::EventPump& pump, platform::MessageSink& messages,
                ecrlink::CommandSender& sender)
        : settings_(settings),
          dataFolder_(dataFolder),
          pump_(pump),
          messages_(messages),
          sender_(sender) {}

    int EseguiPagamento(const std::string& commandFilePath) override;
    int EseguiPagamentoNotifying(const std::string& commandFilePath,
                                 const std::function<bool()>& asking) override;
    bool paymentRequested() const override { return state_.requested(); }
    std::vector<std::string> paymentBlock() const override;
    int StampaEsitoPOS() override;

    const payment::PaymentState& state() const { return state_; }

private:
    const payment::PaymentSettings& settings_;
    const std::string& dataFolder_;
    platform::EventPump& pump_;
    platform::MessageSink& messages_;
    ecrlink::CommandSender& sender_;
    payment::PaymentState state_;
};

}  // namespace kalmar1::app
