// Answers lost at the end of a receipt, end to end: the driver in-process, the virtual register
// over loopback TCP, real files in a temporary data folder. What the host reads is settled from
// the register's own counters, never from the answers the run happened to get, and what the
// run left open never refuses the next request.

#include <gtest/gtest.h>

#include <QTimer>
#include <cstdio>
#include <functional>

#include "app/ResultTexts.h"
#include "app/RunResult.h"
#include "tests/integration/run/RunRig.h"

namespace kalmar1::app {
namespace {

const char kSale[] = "SALE,N1,P1.20,Q2,:CAFFE;\r\nSALE,N2,P2.50,:CORNETTO;\r\nCASH,V4.90;\r\n";
const char kThanks[] = "OPNF;\r\nPRNT,:Grazie;\r\nCLNF;\r\n";
const char kTender[] = "=T1/$4.90";
const char kThanksLine[] = "=\"/(Grazie)";

class LostAnswers : public RunCycle {
protected:
    // Arms `fault` once the register has executed `command`: a fault that must not hit the
    // queries made before it (the state read before the receipt).
    void armAfter(const std::string& command, const Fault& fault) {
        reg->setJournalSink([this, command, fault](const std::string& executed) {
            if (executed != command) return;
            QTimer::singleShot(0, [this, fault] { reg->addFault(fault); });
        });
    }
    std::string journalText() const { return ReadWholeFile(program + "/KALMAR1_JOURNAL.TXT"); }
};

TEST_F(LostAnswers, SettledFromTheRegistersCounters) {
    const std::string e504 = ResultTextsFor(RunResult::NoAnswer).errMessage + "\r\n";
    const std::string e510 = ResultTextsFor(RunResult::OutcomeUnknown).errMessage + "\r\n";
    struct Row {
        const char* name;
        std::string request;
        std::function<void()> faults;
        std::string err;       // empty: FINESCO and a full SR_OUT
        int tenders;           // how often the register executed the tender
        const char* silenced;  // a command the register never executed (none: nullptr)
        bool saleClosed;       // the journal notes the closed sale
        bool leftOpen;         // the unfinished receipt stays open for the open-receipt policy
    };
    const Row rows[] = {
        {"a line of the text document after the receipt is never answered",
         std::string(kSale) + kThanks,
         [this] { reg->addFault(Fault::OnCommand(kThanksLine).Silence().Times(3)); }, "", 1,
         kThanksLine, true, false},
        {"a line of the text document after the receipt is refused", std::string(kSale) + kThanks,
         [this] { reg->addFault(Fault::OnCommand(kThanksLine).ErrorAnswer(7)); }, "", 1,
         kThanksLine, true, false},
        {"the tender is executed, its answer never comes", kSale,
         [this] { reg->addFault(Fault::OnCommand(kTender).AckWithoutAnswer().Times(9)); }, "", 1,
         nullptr, true, false},
        {"the tender is executed, then the register falls silent", kSale,
         [this] {
             reg->addFault(Fault::OnCommand(kTender).AckWithoutAnswer().Times(9));
             armAfter(kTender, Fault::OnIndex(0).Silence().Times(99));
         },
         e510, 1, nullptr, false, false},
        {"an item is never answered", kSale,
         [this] { reg->addFault(Fault::OnCommand("=R2/$2.5").Silence().Times(3)); }, e504, 0,
         "=R2/$2.5", false, true},
    };
    start();
    identify();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove(data + "/SR_ERR.001");
        fs::remove(data + "/FINESCO.001");
        fs::remove(program + "/KALMAR1_JOURNAL.TXT");
        row.faults();
        submit(row.request);
        const std::size_t before = reg->journal().size();
        scan();
        reg->setJournalSink({});
        reg->clearFaults();
        const auto executed = journalFrom(before);
        EXPECT_EQ(std::count(executed.begin(), executed.end(), kTender), row.tenders);
        if (row.silenced) {
            EXPECT_FALSE(Contains(executed, row.silenced));
        }
        EXPECT_FALSE(has("SR_START.001"));
        if (row.err.empty()) {
            EXPECT_EQ(read("FINESCO.001"), "finesco") << read("SR_ERR.001");
            EXPECT_FALSE(has("SR_ERR.001"));
            const auto lines = out();
            ASSERT_GE(lines.size(), 4u) << read("SR_OUT.001");
            // The receipt's own number, as the register reports it.
            char number[16];
            std::snprintf(number, sizeof number, "-%04d,E,A1;", reg->state().documentNumber);
            EXPECT_NE(lines[1].find(number), std::string::npos) << lines[1];
        } else {
            EXPECT_EQ(read("SR_ERR.001"), row.err);
            EXPECT_FALSE(has("FINESCO.001"));
        }
        EXPECT_EQ(journalText().find("sale-closed") != std::string::npos, row.saleClosed)
            << journalText();
        // Nothing else of this run is left open on the register, and the next request is
        // served.
        if (row.leftOpen) {
            EXPECT_EQ(reg->state().receiptState, sim::kReceiptOpen);
            reg->state().receiptState = sim::kNoDocument;  // voided at the keypad
        }
        EXPECT_EQ(reg->state().receiptState, sim::kNoDocument);
        fs::remove(data + "/FINESCO.001");
        fs::remove(data + "/SR_ERR.001");
        submit(kSale);
        scan();
        EXPECT_EQ(read("FINESCO.001"), "finesco") << read("SR_ERR.001");
    }
}

// A receipt open on the register refuses every request under policy 2: the operator is asked
// to act until a receipt prints again.
TEST_F(LostAnswers, AnOpenReceiptAsksForAttention) {
    std::vector<std::pair<std::string, std::string>> heard;
    start();
    driver->observers.attention = [&](const std::string& key, const std::string& why) {
        heard.emplace_back(key, why);
    };
    identify();
    reg->state().receiptState = sim::kReceiptOpen;
    submit(kSale);
    scan();
    EXPECT_EQ(read("SR_ERR.001"), ResultTextsFor(RunResult::ReceiptLeftOpen).errMessage + "\r\n");
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].first, "open-receipt");
    EXPECT_NE(heard[0].second.find("E503"), std::string::npos) << heard[0].second;

    reg->state().receiptState = sim::kNoDocument;  // closed at the keypad
    fs::remove(data + "/SR_ERR.001");
    submit(kSale);
    scan();
    EXPECT_EQ(read("FINESCO.001"), "finesco") << read("SR_ERR.001");
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[1], std::make_pair(std::string("open-receipt"), std::string()));

    // Once cleared, a printed receipt says nothing more.
    fs::remove(data + "/FINESCO.001");
    submit(kSale);
    scan();
    EXPECT_EQ(heard.size(), 2u);
}

}  // namespace
}  // namespace kalmar1::app
