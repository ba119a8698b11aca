/*
 * Runs one accepted request against the register from start to finish. RunTransmission resets the
 * connection, syncs the sequence letter and prepares the register. It then runs the payment step,
 * asking the card service only after the question is journaled. TransmitReceipt converts the
 * command file (or takes the fixed test commands), sends each command with retries and writes
 * SR_OUT from the register's answers. The two functions share RequestRun: documentBefore,
 * dateLine, documentAfter and refusal are filled on the way and read later. When answers are lost,
 * or a refusal comes after a command went out, the register's document counters settle whether the
 * receipt printed.
 */
#include "app/Transmission.h"

#include <Version.h>

#include <filesystem>
#include <optional>

#include "app/PaymentStep.h"
#include "app/ReceiptSettlement.h"
#include "app/RequestFiles.h"
#include "app/RequestJournal.h"
#include "app/ResultTexts.h"
#include "app/RunState.h"
#include "app/Settings.h"
#include "conversion/CommandConverter.h"
#include "ecrlink/EcrLink.h"
#include "ecrlink/QueryAnswers.h"
#include "ecrlink/RegisterPreparation.h"
#include "payment/PaymentRecord.h"
#include "platform/EventPump.h"
#include "protocol/Commands.h"
#include "protocol/RegisterStates.h"

namespace kalmar1::app {

namespace {

namespace ecr = protocol::ecr;
using ecrlink::Reply;
using protocol::IsCoverOpen;

// The payment step's outcome; a code it does not document is the service's error.
RunResult PaymentResult(int code) {
    switch (code) {
        case payment::kPaymentOk:
            return RunResult::Completed;
        case payment::kPaymentNoReply:
            return RunResult::PaymentNoReply;
        case payment::kPaymentRefused:
            return RunResult::PaymentRefused;
        case payment::kPaymentUnreachable:
            return RunResult::PaymentUnreachable;
        default:
            return RunResult::PaymentServiceError;
    }
}

// The grand-total lines carry their value between "GTOT,V" / "GRTO,V" and ";".
bool HasValue(const std::string& totalLine) {
    // An empty value leaves only the six prefix characters and ";", seven in all: "GTOT,V;" has
    // size 7 and is skipped, while "GTOT,V5;" has size 8 and is written.
    return totalLine.size() > 7;
}

// How the transmission ends when the conversion fails, by the conversion's reason.
ReceiptEnd ConversionEnd(conversion::ConversionResult result) {
    // Only the two write failures and the reading failure get their own ends. Every other reason
    // falls to ConversionFailed, including Done, which the caller never passes here. With no
    // default, the compiler can warn when a new reason is left out.
    switch (result) {
        case conversion::ConversionResult::KeySequenceNotWritten:
        case conversion::ConversionResult::CopyNotWritten:
            return ReceiptEnd::WorkFileNotWritten;
        case conversion::ConversionResult::ReadingNotSaved:
            return ReceiptEnd::ReadingNotSaved;
        case conversion::ConversionResult::Done:
        case conversion::ConversionResult::InvoiceNotBuilt:
        case conversion::ConversionResult::KeySequenceUnreadable:
        case conversion::ConversionResult::ReturnDocumentInvalid:
        case conversion::ConversionResult::VoidDocumentInvalid:
            break;
    }
    return ReceiptEnd::ConversionFailed;
}

// Copies the register's identity, the settings and the folders into a fresh setup for every
// request. `result` receives the conversion's reason, and the caller sends the returned lines only
// when it is Done.
std::vector<std::string> ConvertRequest(RunServices& s, const RequestRun& r,
                                        conversion::ConversionResult& result) {
    ecrlink::EcrLink& link = s.link;
    conversion::ConversionSetup setup;
    setup.ecr.modelGroupA = link.ecrInfo().EcrModelGroupA;
    setup.ecr.modelGroupB = link.ecrInfo().EcrModelGroupB;
    setup.ecr.returnsEnabled = link.ecrInfo().EcrReturnsEnabled;
    setup.ecr.firmwareVersioned = link.ecrInfo().EcrFirmwareVersioned;
    setup.serialNumber = s.run.shownSerial;
    setup.options.xonXoff = s.settings.xonXoff;
    setup.options.trace = s.settings.link.trace;
    setup.options.traceFileOpen = link.trace().isOpen();
    setup.options.invertDiscountsOnReturn = s.settings.invertDiscountsOnReturn;
    setup.options.printArticleCode = s.settings.printArticleCode;
    setup.options.onda = s.settings.link.onda;
    setup.options.compZor = s.settings.compZor;
    setup.options.inputFiscal = !s.settings.inputNonFiscal;
    setup.dataFolder = s.files.dataFolder();
    setup.programFolder = s.programDir;
    setup.channel = r.request.channel;
    setup.firstLineIsPayment = s.payment.paymentRequested();
    // conversionState lives in RunServices and outlasts a request, so a previous conversion could
    // leave the invoice flag set; it is cleared before each conversion.
    s.conversionState.InInvoiceBlock = false;
    std::vector<std::string> commands;
    std::string input = r.request.commandFile;
    result = conversion::ConvertCommandFile(input, commands, setup, s.conversionState,
                                            s.conversionServices);
    return commands;
}

// Keeps the first journal line that could not be written, for the cycle to report.
bool Journaled(bool written, const RunServices& s, RequestRun& r) {
    // A later failure does not overwrite the first one. The written flag is passed through so
    // callers can test the write in the same expression.
    if (!written && r.journalFailure.empty()) r.journalFailure = s.journal.lastError();
    return written;
}

}  // namespace

const std::vector<std::string>& TestReceiptBody() {
    // Built on the first call and kept in a function-local static, so every call returns the same
    // vector by reference.
    static const std::vector<std::string> body = [] {
        const std::string ten = ecr::Sale("1", "10", std::nullopt, std::nullopt);
        const std::string twenty = ecr::Sale("2", "20", "2", std::nullopt);
        return std::vector<std::string>{ten,
                                        twenty,
                                        ecr::SubtotalLower(),
                                        ten,
                                        ecr::SubtotalLower(),
                                        twenty,
                                        ecr::Tender("1", std::nullopt, std::nullopt)};
    }();
    return body;
}

const std::vector<std::string>& TestReceiptCommands() {
    static const std::vector<std::string> commands = [] {
        // The test request gets the print mode and a clear before the same body that "Esegui Test"
        // writes.
        std::vector<std::string> all = {ecr::PrintModeOneTestReceipt(), ecr::Clear()};
        all.insert(all.end(), TestReceiptBody().begin(), TestReceiptBody().end());
        return all;
    }();
    return commands;
}

RunResult RunTransmission(RunServices& s, RequestRun& r) {
    ecrlink::EcrLink& link = s.link;

    // The trace is opened before the reset so that the connection attempt is traced too; it is
    // closed here when the connection cannot be made.
    if (s.settings.link.trace) link.trace().open();

    if (!link.ResetReStartConnection(s.settings.connectionTimeoutSeconds())) {
        link.trace().close();
        return RunResult::NoConnection;
    }
    std::error_code ec;
    // The error_code overload does not throw: an error while checking counts as a missing file.
    if (!std::filesystem::exists(r.request.commandFile, ec)) return RunResult::CommandFileMissing;

    const int policy = s.settings.openReceiptPolicy;
    if (!ecrlink::SyncSequenceLetter(link, s.settings.link.onda).answered())
        return RunResult::NoAnswer;
    // PrepareRegister fills r.documentBefore. Settlement and the later sale-closed check compare
    // the register's document number against it.
    switch (ecrlink::PrepareRegister(link, policy, s.settings.forceRegKey, &r.documentBefore)) {
        case ecrlink::Preparation::Ready:
            break;
        case ecrlink::Preparation::ReceiptLeftOpen:
            return RunResult::ReceiptLeftOpen;
        case ecrlink::Preparation::NoAnswer:
            return RunResult::NoAnswer;
    }
    // A failed write here does not stop the run; it is only kept in r.journalFailure.
    Journaled(s.journal.registerState(r.journalId, r.documentBefore, link.receiptState()), s, r);

    // A stop between the question and the answer may have charged the card: the journal
    // keeps both sides, and the service is not asked when the question cannot be noted (after
    // a crash the host would be told no card was asked, and would pay again).
    bool paymentAsked = false;
    bool paymentNotNoted = false;
    // The callback notes the question before the service is asked, and returning false keeps the
    // service from being asked. When the callback never runs, both flags stay false and no answer
    // is journaled.
    const int paid = s.payment.EseguiPagamentoNotifying(r.request.commandFile, [&] {
        paymentNotNoted = !Journaled(s.journal.paymentAsked(r.journalId), s, r);
        paymentAsked = !paymentNotNoted;
        return paymentAsked;
    });
    if (paymentNotNoted) return RunResult::JournalUnwritable;
    if (paymentAsked) Journaled(s.journal.paymentAnswered(r.journalId, paid), s, r);
    // Only kPaymentOk goes on to the receipt. Every other code skips it and becomes this
    // function's result.
    RunResult result = PaymentResult(paid);
    if (result == RunResult::Completed) {
        switch (TransmitReceipt(s, r)) {
            case ReceiptEnd::Completed:
                break;
            case ReceiptEnd::OutputNotWritten:
                result = RunResult::OutputNotWritten;
                break;
            case ReceiptEnd::NoAnswer:
                return RunResult::NoAnswer;
            case ReceiptEnd::LinkLost:
                return RunResult::NoConnection;
            case ReceiptEnd::OutcomeUnknown:
                return RunResult::OutcomeUnknown;
            case ReceiptEnd::CompletedUnreported:
                // Completed without an SR_OUT ends like a failed SR_OUT write, so the payment
                // receipt below is still printed.
                result = RunResult::OutputNotWritten;
                break;
            case ReceiptEnd::WorkFileNotWritten:
                return RunResult::WorkFileNotWritten;
            case ReceiptEnd::ReadingNotSaved:
                return RunResult::ReadingNotSaved;
            case ReceiptEnd::JournalUnwritable:
                return RunResult::JournalUnwritable;
            case ReceiptEnd::Aborted:
            case ReceiptEnd::ConversionFailed:
                // Refusals and failed conversions wait 2000 ms before returning. kErrorKeyPosition
                // in r.refusal gets its own result; any other value is a plain refusal.
                s.pump.pause(2000);
                return r.refusal == protocol::kErrorKeyPosition ? RunResult::KeyInPosition
                                                                : RunResult::RegisterRefused;
        }
    }
    // Reached after a completed receipt, an unwritten SR_OUT or a failed payment. Every early
    // return skips the payment receipt.
    if (!s.settings.payment.noPaymentReceipt) s.payment.StampaEsitoPOS();
    return result;
}

ReceiptEnd TransmitReceipt(RunServices& s, RequestRun& r) {
    ecrlink::EcrLink& link = s.link;

    std::vector<std::string> commands;
    if (r.request.test) {
        // The test request is not converted, so no conversion failure can occur on this path.
        commands = TestReceiptCommands();
    } else {
        conversion::ConversionResult converted = conversion::ConversionResult::Done;
        commands = ConvertRequest(s, r, converted);
        if (converted != conversion::ConversionResult::Done) return ConversionEnd(converted);
    }

    // SR_OUT goes in place whole once the receipt is done; a write that fails (a full disk) is
    // known before the request is ended, and told to the host.
    CheckedOutputFile out(r.request.outputFile, s.files.fileIo());

    // Set to 1 only when, after an open cover, the status reports another error. A command later
    // given up with result 1 counts as refused.
    int result = 0;
    // Empty entries and entries starting with '(' are skipped. Nine of them pass, and the tenth
    // ends the receipt as Aborted.
    int nonCommandBudget = 10;
    bool closureSeen = false;
    std::string totalsBeforeClosure;
    std::string documentNumber;
    std::optional<ReceiptEnd> abort;
    // The error number of the register's last answer: what a refusal reports to the host.
    int lastError = 0;
    // Every exchange made through this lambda records its error number, so lastError always
    // belongs to the most recent answer. Direct link.Send calls do not update it.
    auto send = [&](const std::string& command, ecrlink::Wait wait = ecrlink::Wait::Completion) {
        ecrlink::ExchangeResult answer = link.Send(command, wait);
        lastError = answer.registerError;
        return answer;
    };
    auto closeOpenDocument = [&] { lastError = ecrlink::CloseOpenDocument(link).registerError; };
    auto endPendingTextLine = [&] { lastError = ecrlink::EndPendingTextLine(link).registerError; };
    const std::string closure = ecr::Function("10");
    bool firstSent = false;
    // The register answered that the fiscal receipt closed: printed, whatever follows.
    bool saleClosed = false;
    // Journals the sale's closing once: when a fiscal document was open before a command and is no
    // longer open after its answer. The document number is not known yet, so the journal line gets
    // an empty one.
    auto noteClosing = [&](int stateBefore) {
        if (saleClosed || OpenDocumentOf(stateBefore) != OpenDocument::Fiscal ||
            OpenDocumentOf(link.receiptState()) == OpenDocument::Fiscal) {
            return;
        }
        saleClosed = true;
        Journaled(s.journal.saleClosed(r.journalId, ""), s, r);
    };

    for (const std::string& entry : commands) {
        // The marker itself is never sent. It reads the register's date line, which is written at
        // the end of SR_OUT.
        if (entry == ecr::ReadDateMarker()) {
            r.dateLine = link.ReadEcrDateLine(true);
            continue;
        }
        if (entry.empty() || entry[0] == '(') {
            if (--nonCommandBudget == 0) {
                abort = ReceiptEnd::Aborted;
                break;
            }
            continue;
        }
        // Three attempts per command, with a 3000 ms wait after each failed one. An entry that
        // fails three times is given up after three sends.
        int retries = 3;
        for (;;) {
            // The totals and the document number are read before the closing command is sent. A
            // retry of the closure reads them again.
            if (entry == closure) {
                closureSeen = true;
                if (!s.settings.disableTotalsRead) totalsBeforeClosure = link.ReadGrandTotalLine();
                documentNumber = ecrlink::StatusNumberText(send(ecr::StatusQuery()).payload);
            }
            // Before a text document is opened, any document the register still has open is
            // closed.
            if (entry == ecr::OpenNonFiscal()) {
                send(ecr::StatusQuery());
                if (ecrlink::DocumentOpen(link)) closeOpenDocument();
            }
            // Without this line a crash would read as nothing of the receipt sent.
            if (!firstSent && !Journaled(s.journal.firstCommand(r.journalId, entry), s, r)) {
                abort = ReceiptEnd::JournalUnwritable;
                break;
            }
            firstSent = true;
            const int stateBefore = link.receiptState();
            const ecrlink::ExchangeResult rc = send(entry);
            if (rc.answered()) noteClosing(stateBefore);
            if (rc.kind == Reply::Answered) {
                result = 0;
                break;
            }
            // The loop leaves without retrying, and `result` keeps its previous value.
            if (rc.kind == Reply::AnsweredAfterCompletion) {
                send(ecr::StatusQuery());
                if (link.receiptState() == protocol::kReceiptOpen) endPendingTextLine();
                send(ecr::Clear());
                break;
            }
            // The connection is gone for good: every later command would fail the same way.
            if (rc.kind == Reply::TransportFailure) {
                abort = ReceiptEnd::LinkLost;
                break;
            }
            // An open cover always falls through to the 3000 ms wait and uses up one of the three
            // attempts. If the cover is still open after the first wait, an open receipt is
            // cleared. If the status shows another error, `result` is set to 1. Otherwise
            // lastError is forced to the cover-open error so that a later give-up reports it.
            if (rc.kind == Reply::RegisterError && IsCoverOpen(rc.registerError)) {
                // The cover is waited for: the command is sent again once it is closed.
                s.pump.pause(3000);
                const ecrlink::ExchangeResult status = send(ecr::StatusQuery());
                if (IsCoverOpen(status.registerError)) {
                    if (link.receiptState() == protocol::kReceiptOpen) {
                        lastError = ecrlink::ClearPendingReceipt(link).registerError;
                    }
                } else if (status.registerError > 0) {
                    result = 1;
                } else {
                    lastError = protocol::kErrorCoverOpen;
                }
            } else if (rc.kind == Reply::RegisterError) {
                // Any other refusal ends at once without retrying; kErrorNeedsNonFiscal first
                // sends the command that opens a text document.
                if (rc.registerError == protocol::kErrorNeedsNonFiscal) send(ecr::OpenNonFiscal());
                abort = ReceiptEnd::Aborted;
                break;
            }
            // Reached for unanswered commands and after the cover handling.
            s.pump.pause(3000);
            if (--retries == 0) {
                // A command given up is a receipt that would close short: never a success.
                const bool registerRefused = result == 1 || rc.kind == Reply::RegisterError;
                abort = registerRefused ? ReceiptEnd::Aborted : ReceiptEnd::NoAnswer;
                break;
            }
        }
        if (abort) break;
    }

    // Lost answers say nothing of what printed, nor does a refusal once a command went out
    // (a register may refuse the tender it has executed, or a line of the text document after
    // the sale closed): the register's own counters do.
    if (abort == ReceiptEnd::NoAnswer || abort == ReceiptEnd::LinkLost ||
        (abort == ReceiptEnd::Aborted && firstSent)) {
        // The refusal's number is what the host is told when nothing printed.
        const int refusal = lastError;
        // The report tells the settlement whether a command went out, the document number before,
        // whether the sale was seen to close, and the register's current state.
        RegisterReport report;
        report.commandSent = firstSent;
        report.documentBefore = r.documentBefore;
        report.saleClosed = saleClosed;
        // The status query overwrites lastError, which is why the refusal was saved just above.
        const ecrlink::ExchangeResult status = send(ecr::StatusQuery());
        report.answered = status.answered();
        if (report.answered) {
            report.documentNow = ecrlink::StatusNumberText(status.payload);
            report.open = OpenDocumentOf(link.receiptState());
        }
        // On Completed the abort is dropped and the normal ending below builds SR_OUT. On
        // NotCompleted the abort keeps its kind: NoAnswer, LinkLost or Aborted.
        switch (SettleReceipt(report)) {
            case ReceiptOutcome::Completed:
                // SR_OUT is built from what the register reports; without its answers there
                // is nothing to build it from.
                if (!report.answered)
                    abort = ReceiptEnd::CompletedUnreported;
                else
                    abort.reset();
                break;
            case ReceiptOutcome::Unknown:
                abort = ReceiptEnd::OutcomeUnknown;
                break;
            case ReceiptOutcome::NotCompleted:
                // A text document of ours left open would block the next request.
                if (report.open == OpenDocument::NonFiscal) closeOpenDocument();
                break;
        }
        // Only a refusal gets back its saved error number; lost answers keep the number of the
        // last status answer.
        if (abort == ReceiptEnd::Aborted) lastError = refusal;
    }
    if (abort) {
        // Every abort reaches the host with the latest error number; SR_OUT is closed with nothing
        // written to it.
        r.refusal = lastError;
        out.close();
        link.trace().close();
        return *abort;
    }

    // After a fully answered run, a document left open is closed before the final status is read.
    if (result == 0 && ecrlink::DocumentOpen(link)) closeOpenDocument();
    ecrlink::ExchangeResult status = send(ecr::StatusQuery());
    // A second check: a document that is still open is closed and the status is read again, so
    // that `status` reflects the closed state.
    if (ecrlink::DocumentOpen(link)) {
        closeOpenDocument();
        status = send(ecr::StatusQuery());
    }
    // A fiscal receipt still open was not completed, whatever the commands answered.
    if (link.receiptState() == protocol::kReceiptOpen) {
        // The error reported is the one from the last exchange, which may be a close or a status
        // answer rather than a command's.
        r.refusal = lastError;
        out.close();
        link.trace().close();
        return ReceiptEnd::Aborted;
    }
    // With a closure, the number read just before it is used; otherwise the number comes from the
    // final status.
    if (!closureSeen) documentNumber = ecrlink::StatusNumberText(status.payload);
    r.documentAfter = documentNumber;
    // Catches a sale whose closing was not seen in any single command's states: a changed document
    // number proves it closed. This is skipped when no number was read before.
    if (!saleClosed && !r.documentBefore.empty() &&
        !SameDocument(r.documentBefore, documentNumber)) {
        saleClosed = true;
        Journaled(s.journal.saleClosed(r.journalId, documentNumber), s, r);
    }

    const std::string dateAnswer = link.Send(ecr::DateTimeQuery()).payload;
    const std::string closureCount = link.ReadQuery7Value();
    // SR_OUT lines are written in this order: time, date, version, serial, the totals and NAZF
    // (when enabled), the READ date line, then the payment block.
    out.writeLine(OutTimeLine(dateAnswer));
    out.writeLine(
        OutDateLine(dateAnswer, link.ecrInfo().EcrReturnsEnabled, documentNumber, closureCount));
    out.writeLine(OutVersionLine(version::kMajor, version::kMinor, version::kRevision));
    out.writeLine(OutSerialLine(s.run.shownSerial));

    if (!s.settings.disableTotalsRead) {
        const std::string grandTotal =
            closureSeen ? totalsBeforeClosure : link.ReadGrandTotalLine();
        if (HasValue(grandTotal)) out.writeLine(grandTotal);
        const std::string secondTotal = link.ReadGrtoLine();
        if (HasValue(secondTotal)) out.writeLine(secondTotal);
        // NAZF is written only when totals reading is enabled and the register returned a closure
        // count.
        if (!closureCount.empty()) out.writeLine("NAZF,V" + closureCount + ";");
    }
    if (!r.dateLine.empty()) out.writeLine(r.dateLine);
    if (s.payment.paymentRequested()) {
        for (const auto& line : s.payment.paymentBlock()) out.writeLine(line);
    }
    const bool written = out.close();
    // The receipt has already printed, so the failure is only logged. It returns OutputNotWritten,
    // which the caller turns into that result and still prints the payment receipt.
    if (!written)
        s.files.LogLine("SR_OUT not written after the receipt was printed: " + out.error());

    if (s.settings.link.trace && link.trace().isOpen()) {
        link.trace().write(link.trace().FormatTraceTimestamp() + " -> END PRINT ");
    }
    link.trace().close();
    ecrlink::RestoreReplyWaits(link);
    return written ? ReceiptEnd::Completed : ReceiptEnd::OutputNotWritten;
}

}  // namespace kalmar1::app
