#include <gtest/gtest.h>

#include "payment/PaymentText.h"
#include "payment/StampaEsitoPOS.h"

namespace kalmar1::payment {
namespace {

// Records every command; answers each with a chosen result.
class RecordingSender : public ecrlink::CommandSender {
public:
    int SendEcrCommand(const std::string& command, int replyKind, bool& advance) override {
        sent.push_back(command);
        kinds.push_back(replyKind);
        advances.push_back(advance);
        return answer;
    }
    const std::string& answerPayload() const override { return empty_; }
    int lastEcrError() const override { return 0; }
    void setLastEcrError(int) override {}
    int receiptState() const override { return 0; }
    void setReceiptState(int) override {}
    const std::string& keyLetter() const override { return empty_; }

    int answer = 1;
    std::vector<std::string> sent;
    std::vector<int> kinds;
    std::vector<bool> advances;

private:
    std::string empty_;
};

TEST(StampaEsitoPOSTest, SendsEveryLineOnceEvenWhenTheRegisterFails) {
    PosPaymentRecord r;
    r.command = "PAGA";
    r.transactionResult = r.outcome = "05";
    for (const int answer : {1, -1, 0}) {
        RecordingSender sender;
        sender.answer = answer;
        EXPECT_EQ(StampaEsitoPOS(r, sender), 0);
        EXPECT_EQ(sender.sent, PaymentReceiptCommands(r)) << answer;
        EXPECT_EQ(sender.sent.front(), "=o");
        EXPECT_EQ(sender.sent.back(), "=c");
        for (const int kind : sender.kinds) EXPECT_EQ(kind, 0);
        for (const bool advance : sender.advances) EXPECT_TRUE(advance);
    }
}

TEST(StampaEsitoPOSTest, SendsNothingWithoutAPaymentLine) {
    RecordingSender sender;
    EXPECT_EQ(StampaEsitoPOS(PosPaymentRecord{}, sender), 0);
    EXPECT_TRUE(sender.sent.empty());
}

}  // namespace
}  // namespace kalmar1::payment
