/*
 * Checks that StampaEsitoPOS hands every command from PaymentReceiptCommands to a CommandSender in
 * order and once each, always waiting for completion, and returns 0. A fake sender records each
 * command and its wait mode and answers with a preset reply. With it, one test repeats the print
 * for four different replies, and another shows that an empty record sends nothing.
 */
#include <gtest/gtest.h>

#include "payment/PaymentText.h"
#include "payment/StampaEsitoPOS.h"

namespace kalmar1::payment {
namespace {

// Records every command; answers each with a chosen result.
class RecordingSender : public ecrlink::CommandSender {
public:
    // Both vectors are appended before the reply is built, so every call is recorded whatever the
    // answer is; only the kind of the result is set.
    ecrlink::ExchangeResult Send(const std::string& command, ecrlink::Wait wait) override {
        sent.push_back(command);
        waits.push_back(wait);
        ecrlink::ExchangeResult r;
        r.kind = answer;
        return r;
    }

    ecrlink::Reply answer = ecrlink::Reply::Answered;
    std::vector<std::string> sent;
    std::vector<ecrlink::Wait> waits;
};

TEST(StampaEsitoPOSTest, SendsEveryLineOnceEvenWhenTheRegisterFails) {
    PosPaymentRecord r;
    r.command = "PAGA";
    r.transactionResult = r.outcome = "05";
    for (const ecrlink::Reply answer :
         {ecrlink::Reply::Answered, ecrlink::Reply::RegisterError, ecrlink::Reply::NoAnswer,
          ecrlink::Reply::TransportFailure}) {
        RecordingSender sender;
        sender.answer = answer;
        EXPECT_EQ(StampaEsitoPOS(r, sender), 0);
        EXPECT_EQ(sender.sent, PaymentReceiptCommands(r)) << static_cast<int>(answer);
        EXPECT_EQ(sender.sent.front(), "=o");
        EXPECT_EQ(sender.sent.back(), "=c");
        for (const ecrlink::Wait wait : sender.waits) EXPECT_EQ(wait, ecrlink::Wait::Completion);
    }
}

TEST(StampaEsitoPOSTest, SendsNothingWithoutAPaymentLine) {
    RecordingSender sender;
    EXPECT_EQ(StampaEsitoPOS(PosPaymentRecord{}, sender), 0);
    EXPECT_TRUE(sender.sent.empty());
}

}  // namespace
}  // namespace kalmar1::payment
