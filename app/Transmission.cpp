#include "app/Transmission.h"

#include <Version.h>

#include <filesystem>
#include <fstream>

#include "app/PaymentStep.h"
#include "app/RequestFiles.h"
#include "app/ResultTexts.h"
#include "app/RunState.h"
#include "app/Settings.h"
#include "conversion/CommandConverter.h"
#include "ecrlink/EcrLink.h"
#include "ecrlink/Frames.h"
#include "platform/EventPump.h"

namespace kalmar1::app {

namespace {

// The empty text line: ends a pending text line of the register.
const std::string kEmptyTextLine = "=\"/()";

bool IsCoverOpen(int error) { return error == 103 || error == 64; }

// The grand-total lines carry their value between "GTOT,V" / "GRTO,V" and ";".
bool HasValue(const std::string& totalLine) { return totalLine.size() > 7; }

class Sender {
public:
    explicit Sender(ecrlink::EcrLink& link) : link_(link) {}
    // A query or a service command: always sent with a fresh advance flag.
    int send(const std::string& command, int replyKind = 0) {
        bool advance = true;
        return link_.SendEcrCommand(command, replyKind, advance);
    }
    int receiptState() const { return link_.receiptState(); }
    int lastError() const { return link_.lastEcrError(); }

private:
    ecrlink::EcrLink& link_;
};

// After a key change or at the end of a receipt: close what the register still has open.
void CloseOpenDocument(Sender& s) {
    s.send("=c");
    if (s.lastError() > 0) s.send("=K");
}

}  // namespace

const std::vector<std::string>& TestReceiptCommands() {
    static const std::vector<std::string> commands = {
        ">U/$1/", "=K", "=R1/$10", "=R2/$20/*2", "=s", "=R1/$10", "=s", "=R2/$20/*2", "=T1"};
    return commands;
}

int RunTransmission(TransmissionContext& c) {
    ecrlink::EcrLink& link = c.link;
    Sender s(link);
    c.run.redtAnswer.clear();

    if (c.settings.link.trace) link.trace().open();

    if (!link.ResetReStartConnection(c.settings.connectionTimeoutSeconds())) {
        link.trace().close();
        return -20;
    }
    std::error_code ec;
    if (!std::filesystem::exists(c.run.commandFilePath, ec)) return -100;

    const int policy = c.settings.openReceiptPolicy;

    // The sequence letter follows the register's last one.
    char last = '@';
    if (c.settings.link.onda) {
        const char current = link.state().sequenceLetter;
        last = current >= 'A' && current <= 'Z' ? current : '@';
    } else {
        if (s.send("<</?u", 2) != 1) return -4;
        last = link.state().answerLetter;
    }
    link.state().sequenceLetter = ecrlink::NextSequenceLetter(last);

    int rc = s.send("<</?s", 1);
    if (rc == 1 && c.settings.forceRegKey && link.keyLetter() != "R") {
        if (s.lastError() == 42) s.send("=K");
        rc = s.send("=C1");
    }
    if (rc == 1) {
        switch (policy) {
            case 0:
                if (s.receiptState() == 3) {
                    s.send(kEmptyTextLine);
                    link.setReceiptState(0);
                }
                s.send("=K");
                break;
            case 1:
                if (s.receiptState() != 0) {
                    if (s.receiptState() == 3) {
                        s.send(kEmptyTextLine);
                        link.setReceiptState(0);
                    }
                    s.send("=K");
                    if (s.send("=k") == 0) return -4;
                    s.send("=K");
                }
                break;
            default:
                if (s.receiptState() != 0) return -2;
                break;
        }
    }

    int result = c.payment.EseguiPagamento(c.run.commandFilePath);
    if (result == 0) {
        if (TransmitReceipt(c, c.run.commandFilePath) != 0) {
            c.pump.pause(2000);
            return s.lastError() == 42 ? -1 : -5;
        }
        if (c.run.testReceiptChannel == c.run.currentChannel) c.run.testReceiptPending = false;
    }
    if (!c.settings.payment.CheckDisabStampaPagamento) c.payment.StampaEsitoPOS();
    return result;
}

int TransmitReceipt(TransmissionContext& c, const std::string& commandFilePath) {
    ecrlink::EcrLink& link = c.link;
    Sender s(link);

    std::vector<std::string> commands;
    const bool test = c.run.testReceiptPending && c.run.testReceiptChannel == c.run.currentChannel;
    if (test) {
        commands = TestReceiptCommands();
    } else {
        conversion::ConversionSetup setup;
        setup.ecr.EcrModelGroupA = link.ecrInfo().EcrModelGroupA;
        setup.ecr.EcrModelGroupB = link.ecrInfo().EcrModelGroupB;
        setup.ecr.EcrReturnsEnabled = link.ecrInfo().EcrReturnsEnabled;
        setup.ecr.EcrFirmwareVersioned = link.ecrInfo().EcrFirmwareVersioned;
        setup.matricola = c.run.shownSerial;
        setup.options.chbConvXonXoff = c.settings.xonXoff;
        setup.options.chbTrace = c.settings.link.trace;
        setup.options.traceFileOpen = link.trace().isOpen();
        setup.options.chbInversioneScontiSuReso = c.settings.invertDiscountsOnReturn;
        setup.options.chbPrintCode = c.settings.printArticleCode;
        setup.options.chbProtONDA = c.settings.link.onda;
        setup.options.chbCompZOR = c.settings.compZor;
        setup.options.OptFiscal = !c.settings.inputNonFiscal;
        setup.dataFolder = c.files.dataFolder();
        setup.programFolder = c.programDir;
        setup.channel = c.run.currentChannel;
        c.conversionState.InInvoiceBlock = false;
        std::string input = commandFilePath;
        if (conversion::ConvertCommandFile(input, commands, setup, c.conversionState,
                                           c.conversionServices) == conversion::kConversionFailed) {
            return 2;
        }
    }

    std::ofstream out(c.run.outputFilePath, std::ios::binary | std::ios::trunc);
    auto writeLine = [&out](const std::string& line) {
        out.write(line.data(), static_cast<std::streamsize>(line.size()));
        out.write("\r\n", 2);
    };

    int result = 0;
    int nonCommandBudget = 10;
    bool closureSeen = false;
    std::string totalsBeforeClosure;
    std::string documentNumber;
    bool aborted = false;

    for (const std::string& entry : commands) {
        if (entry == "REDT") {
            c.run.redtAnswer = link.ReadEcrDateLine(true);
            continue;
        }
        if (entry.empty() || entry[0] == '(') {
            if (--nonCommandBudget == 0) {
                result = 1;
                aborted = true;
                break;
            }
            continue;
        }
        int retries = 3;
        bool advance = true;
        for (;;) {
            if (entry == "=C10") {
                closureSeen = true;
                if (!c.settings.disableTotalsRead) totalsBeforeClosure = link.ReadGrandTotalLine();
                s.send("<</?s");
                documentNumber = link.ReadStatusNumber();
            }
            if (entry == "=o") {
                s.send("<</?s");
                if (s.receiptState() == 1 || s.receiptState() == 4) CloseOpenDocument(s);
            }
            const int rc = link.SendEcrCommand(entry, 0, advance);
            if (rc == 1) {
                result = 0;
                break;
            }
            if (rc == 2) {
                s.send("<</?s", 1);
                if (s.receiptState() == 3) {
                    s.send(kEmptyTextLine);
                    link.setReceiptState(0);
                }
                s.send("=K");
                break;
            }
            // An error the register reports aborts the receipt (cover open is waited for); a
            // command that got no answer at all is retried and, after three tries, skipped.
            if (rc == -1 && IsCoverOpen(s.lastError())) {
                c.pump.pause(3000);
                s.send("<</?s", 1);
                if (IsCoverOpen(s.lastError())) {
                    if (s.receiptState() == 3) {
                        s.send(kEmptyTextLine);
                        s.send("=K");
                        link.setReceiptState(0);
                    }
                } else if (s.lastError() > 0) {
                    result = 1;
                } else {
                    link.setLastEcrError(103);
                    advance = false;
                }
            } else if (rc == -1 && s.lastError() != 0) {
                if (s.lastError() == 20) s.send("=o");
                result = 1;
                aborted = true;
                break;
            } else if (rc == 0) {
                advance = false;
            }
            c.pump.pause(3000);
            if (--retries == 0) {
                aborted = result == 1;
                break;
            }
        }
        if (aborted) break;
    }

    if (aborted) {
        out.close();
        link.trace().close();
        return 1;
    }

    if (result == 0 && (s.receiptState() == 1 || s.receiptState() == 4)) CloseOpenDocument(s);
    s.send("<</?s");
    if (s.receiptState() == 1 || s.receiptState() == 4) {
        CloseOpenDocument(s);
        s.send("<</?s");
    }
    if (!closureSeen) documentNumber = link.ReadStatusNumber();

    s.send("<</?d");
    const std::string dateAnswer = link.answerPayload();
    const std::string closureCount = link.ReadQuery7Value();
    writeLine(OutTimeLine(dateAnswer));
    writeLine(OutDateLine(dateAnswer, link.ecrInfo().EcrReturnsEnabled, documentNumber, closureCount));
    writeLine(OutVersionLine(version::kMajor, version::kMinor, version::kRevision));
    writeLine(OutSerialLine(c.run.shownSerial));

    if (!c.settings.disableTotalsRead) {
        const std::string grandTotal = closureSeen ? totalsBeforeClosure : link.ReadGrandTotalLine();
        if (HasValue(grandTotal)) writeLine(grandTotal);
        const std::string secondTotal = link.ReadGrtoLine();
        if (HasValue(secondTotal)) writeLine(secondTotal);
        if (!closureCount.empty()) writeLine("NAZF,V" + closureCount + ";");
    }
    if (!c.run.redtAnswer.empty()) {
        writeLine(c.run.redtAnswer);
        c.run.redtAnswer.clear();
    }
    if (c.payment.paymentRequested()) {
        for (const auto& line : c.payment.paymentBlock()) writeLine(line);
    }
    out.close();

    if (c.settings.link.trace && link.trace().isOpen()) {
        link.trace().write(link.trace().FormatTraceTimestamp() + " -> END PRINT ");
    }
    link.trace().close();
    link.state().ackTimeoutMs = 3000;
    link.state().answerTimeoutMs = 1250;
    return 0;
}

}  // namespace kalmar1::app
