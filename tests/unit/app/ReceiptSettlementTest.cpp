/*
 * Checks four pure rules against tables of named rows: what became of a receipt according to a
 * RegisterReport, which open document a status code means, whether an open fiscal receipt was
 * started by this request, and what the host is told after a stop. Each row name is printed when
 * its expectation fails. Answered builds the report of a register that replied, leaving
 * commandSent and saleClosed at the defaults that the rows treat as sent and not closed. Rows that
 * need other values set them after the call.
 */
#include <gtest/gtest.h>

#include "app/ReceiptSettlement.h"
#include "app/ResultTexts.h"

namespace kalmar1::app {
namespace {

using O = OpenDocument;
using R = ReceiptOutcome;

// A register that answered the state query: `before` and `now` as the status answer pads them.
RegisterReport Answered(const char* before, const char* now, OpenDocument open) {
    RegisterReport r;
    r.documentBefore = before;
    r.answered = true;
    r.documentNow = now;
    r.open = open;
    return r;
}

TEST(ReceiptSettlement, OutcomeFromTheRegistersCounters) {
    struct Row {
        const char* name;
        RegisterReport report;
        ReceiptOutcome expected;
    };
    // silent never goes through Answered, so answered keeps its default and only the number read
    // before the request is set.
    RegisterReport silent;
    silent.documentBefore = "  41";
    RegisterReport nothingSent = silent;
    nothingSent.commandSent = false;
    RegisterReport closedThenSilent = silent;
    closedThenSilent.saleClosed = true;
    RegisterReport closedThenText = Answered("  41", "  42", O::NonFiscal);
    closedThenText.saleClosed = true;
    RegisterReport closedThenAnotherReceipt = Answered("  41", "  43", O::Fiscal);
    closedThenAnotherReceipt.saleClosed = true;

    // As the rows expect, a changed number with no fiscal receipt open completes. An unchanged
    // number, counting 0041 against 41 as unchanged, or a fiscal receipt still open does not
    // complete. An unread number, an Other state or silence gives Unknown. That holds unless
    // nothing was sent, which gives NotCompleted, or the sale was already closed, which completes
    // unless a fiscal receipt numbered 43 after 41 is open.
    const Row rows[] = {
        {"new number, nothing open", Answered("  41", "  42", O::None), R::Completed},
        {"new number, the trailing text document open", Answered("  41", "  42", O::NonFiscal),
         R::Completed},
        {"same number, nothing open", Answered("  41", "  41", O::None), R::NotCompleted},
        {"same number, a text document open", Answered("  41", "  41", O::NonFiscal),
         R::NotCompleted},
        {"the fiscal receipt still open", Answered("  41", "  42", O::Fiscal), R::NotCompleted},
        {"the fiscal receipt open, number not read before", Answered("", "  42", O::Fiscal),
         R::NotCompleted},
        {"padding differs, same number", Answered("0041", "41", O::None), R::NotCompleted},
        {"number not read before", Answered("", "  42", O::None), R::Unknown},
        {"number not readable now", Answered("  41", "    ", O::None), R::Unknown},
        {"a state the driver does not know", Answered("  41", "  42", O::Other), R::Unknown},
        {"the register does not answer", silent, R::Unknown},
        {"nothing was sent", nothingSent, R::NotCompleted},
        {"closed, then the register went silent", closedThenSilent, R::Completed},
        {"closed, then a text document left open", closedThenText, R::Completed},
        {"closed, then another fiscal receipt open", closedThenAnotherReceipt, R::Unknown},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(SettleReceipt(row.report), row.expected) << row.name;
    }
}

TEST(ReceiptSettlement, ReceiptStates) {
    // Here 0 gives None, 3 Fiscal, 1 and 4 NonFiscal, and 2 and 99 both fall to Other.
    EXPECT_EQ(OpenDocumentOf(0), O::None);
    EXPECT_EQ(OpenDocumentOf(3), O::Fiscal);
    EXPECT_EQ(OpenDocumentOf(1), O::NonFiscal);
    EXPECT_EQ(OpenDocumentOf(4), O::NonFiscal);
    EXPECT_EQ(OpenDocumentOf(2), O::Other);
    EXPECT_EQ(OpenDocumentOf(99), O::Other);
}

TEST(ReceiptSettlement, OpenReceiptStartedByTheRequest) {
    struct Row {
        const char* name;
        RegisterReport report;
        bool ours;
    };
    RegisterReport nothingSent = Answered("  41", "  42", O::Fiscal);
    nothingSent.commandSent = false;
    RegisterReport silent;
    silent.documentBefore = "  41";
    // As these rows expect, a fiscal receipt counts as ours only if the request was sent, the
    // register answered and a number was read before. The number now must also be that number or
    // one more, so 41 to 41 or 42 qualifies, but not 40 or 44.
    const Row rows[] = {
        {"numbered when opened", Answered("  41", "  42", O::Fiscal), true},
        {"numbered when closed", Answered("  41", "  41", O::Fiscal), true},
        {"a later number: someone else's", Answered("  41", "  44", O::Fiscal), false},
        {"an earlier number", Answered("  41", "  40", O::Fiscal), false},
        {"number not read before", Answered("", "  42", O::Fiscal), false},
        {"no fiscal receipt open", Answered("  41", "  42", O::NonFiscal), false},
        {"nothing of the request was sent", nothingSent, false},
        {"the register does not answer", silent, false},
    };
    for (const Row& row : rows) EXPECT_EQ(OpenReceiptIsOurs(row.report), row.ours) << row.name;
}

TEST(ReceiptSettlement, WhatTheHostIsToldAfterAStop) {
    struct Row {
        const char* name;
        bool saleClosed, paymentAsked, paymentAnswered;
        RunResult result;
    } rows[] = {
        {"cut short, no payment", false, false, false, RunResult::Interrupted},
        {"inside the payment wait", false, true, false, RunResult::PaymentUncertain},
        {"payment answered, receipt cut short", false, true, true, RunResult::Interrupted},
        {"sale closed, then the payment slip", true, true, true, RunResult::Completed},
        {"sale closed, no payment", true, false, false, RunResult::Completed},
    };
    for (const Row& r : rows) {
        // A closed sale completes whatever happened after it. Otherwise a payment request left
        // unanswered gives PaymentUncertain and every other stop gives Interrupted.
        EXPECT_EQ(InterruptedRequestResult(r.saleClosed, r.paymentAsked, r.paymentAnswered),
                  r.result)
            << r.name;
    }
}

}  // namespace
}  // namespace kalmar1::app
