#include "conversion/CommandConverter.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "conversion/ConversionRun.h"
#include "conversion/DocumentReferences.h"
#include "conversion/InvoiceHead.h"
#include "conversion/ItemLines.h"
#include "conversion/KeySequence.h"
#include "conversion/Keywords.h"
#include "conversion/PaymentLines.h"
#include "conversion/PrintedLines.h"
#include "conversion/ServiceLines.h"
#include "conversion/TextLine.h"
#include "conversion/WorkFiles.h"
#include "protocol/Commands.h"

namespace kalmar1::conversion {

namespace ecr = protocol::ecr;
namespace {

namespace fs = std::filesystem;

const std::string kNoKeywordWarning = "Riga ignorata, nessuna parola chiave: ";

// The file's lines, split at CR LF, LF or CR; empty lines are left out.
std::vector<std::string> ReadLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path, std::ios::binary);
    if (!in) return lines;
    std::ostringstream whole;
    whole << in.rdbuf();
    const std::string data = std::move(whole).str();
    const char* p = data.data();
    const char* const end = p + data.size();
    while (p < end) {
        const char* q = p;
        while (q < end && *q != '\r' && *q != '\n') ++q;
        if (q > p) lines.emplace_back(p, q);
        if (q + 1 < end && q[0] == '\r' && q[1] == '\n') ++q;
        p = q + 1;
    }
    return lines;
}

// A line of an invoice holds a keyword of the language or the invoice's own DATE; its text
// (which inside an invoice runs to ",H" on a PRNT line) does not count.
bool InvoiceLineHasKeyword(const std::string& line) {
    const std::string view = KeywordView(line, true);
    const auto holds = [&view](std::string_view key) {
        return view.find(key) != std::string::npos;
    };
    if (holds(keys::kInvoiceDate)) return true;
    for (std::string_view key : keys::kEveryKeyword) {
        if (holds(key)) return true;
    }
    return false;
}

// The customer tax code: the text of a PRNT line of 16 or 11 characters that a later
// FUNC,N39 line confirms.
std::string FindTaxCode(const std::vector<std::string>& lines) {
    std::string candidate;
    for (const std::string& line : lines) {
        if (line.size() < 4) continue;
        if (ContainsNoCase(line, keys::kPrint)) {
            std::string text;
            if (GetField(false, text, line, keys::kFieldText) &&
                (text.size() == 16 || text.size() == 11)) {
                candidate = text;
            }
        } else if (ContainsNoCase(line, keys::kTaxCodeMark) && !candidate.empty()) {
            return candidate;
        }
    }
    return {};
}

std::string Normalise(const ConversionRun& run, const std::string& raw) {
    if (run.ecr.modelGroupA &&
        FindNoCase(std::string_view(raw).substr(0, keys::kInvoiceOpen.size()),
                   keys::kInvoiceOpen) == 0) {
        return NormalizeTextLine(raw, kMaxInvoiceOpenText);
    }
    if (ContainsNoCase(raw, keys::kPrint)) return NormalizeTextLine(raw, kMaxLineText);
    return NormalizeCommandLine(raw, kMaxLineText);
}

// The keywords of the normalised line, in the order they act: a line holding several
// keywords acts on each, and the last command set wins. Done, or why the line is invalid.
ConversionResult ConvertKeywords(ConversionRun& run) {
    const LineInput& line = run.line;
    if (line.Has(keys::kRegisterKey)) run.command = ecr::KeyRegister();
    if (line.Has(keys::kOpen)) {
        run.Emit(ecr::OpenDrawerFunction());
        run.Emit(ecr::CloseNonFiscal());
        return ConversionResult::Done;
    }
    if (line.Has(keys::kOpenNonFiscal)) OpenNonFiscalLine(run);
    if (line.Has(keys::kCloseNonFiscal)) CloseNonFiscalLine(run);
    if (line.Has(keys::kReturnDocument) && run.ecr.returnsEnabled) {
        const ReferenceOutcome outcome = ReturnDocumentLine(run);
        if (outcome == ReferenceOutcome::Invalid) return ConversionResult::ReturnDocumentInvalid;
        if (outcome == ReferenceOutcome::Finished) return ConversionResult::Done;
    }
    if (line.Has(keys::kVoidDocument)) {
        return VoidDocumentLine(run) == ReferenceOutcome::Invalid
                   ? ConversionResult::VoidDocumentInvalid
                   : ConversionResult::Done;
    }
    InvoiceHeadLines(run);
    if (line.Has(keys::kXKey)) run.command = ecr::KeyX();
    if (line.Has(keys::kZKey)) run.command = ecr::KeyZ();
    if (line.Has(keys::kManagerKey)) run.command = ecr::KeyManager();
    ReadItemModifiers(run);
    if (line.Has(keys::kSubtotal)) run.command = ecr::Subtotal();
    if (line.Has(keys::kClear)) run.command = ecr::Clear();
    if (line.Has(keys::kOperator)) OperatorLine(run);
    if (line.Has(keys::kSale)) SaleLine(run);
    if (line.Has(keys::kPlu)) PluLine(run);
    AdjustmentLines(run);
    if (line.Has(keys::kCourtesyLine)) CourtesyLine(run);
    if (line.Has(keys::kPrint)) PrintLine(run);
    if (line.Has(keys::kFunction)) FunctionLine(run);
    if (line.HasOrAlone(keys::kDisplay)) DisplayLine(run);
    if (line.Has(keys::kLottery)) LotteryLine(run);
    if (line.Has(keys::kCashier) && !run.options.onda) CashierLine(run);
    PaymentLines(run);
    if (line.Has(keys::kEuroRecovery)) EuroRecoveryLine(run);
    if (line.Has(keys::kQrCode)) QrCodeLine(run);
    if (line.Has(keys::kBarcode)) BarcodeLine(run);
    return ConversionResult::Done;
}

// One line of the file: Done, or why an NDCR or DELD line is invalid. `handledElsewhere`: the
// line belongs to another step of the run, so a missing keyword is no fault of the host's.
ConversionResult ConvertLine(ConversionRun& run, const std::string& raw, bool handledElsewhere) {
    run.line.Read(raw, Normalise(run, raw), run.state.InInvoiceBlock);
    const bool skipped = run.document.cashOnly && !ContainsNoCase(raw, keys::kCash);
    run.heldThisLine = false;
    PendingReturnItem& held = run.state.pendingReturnItem;
    // A held return item waits only for its coupon.
    if (held.held && !(run.line.Holds(keys::kCoupon) && !held.couponTaken && !skipped &&
                       !run.document.inReturnDocument)) {
        run.ReleaseHeldItem();
    }
    run.command.clear();
    if (skipped) return ConversionResult::Done;

    ConversionResult result = ConversionResult::Done;
    const bool serviceLine = ServiceLine(run);
    if (!serviceLine) {
        result = ConvertKeywords(run);
        // A typing error in a keyword would silently drop the line from the receipt.
        if (!handledElsewhere && !run.line.AnyKeyword()) run.Warn(kNoKeywordWarning + raw);
    }
    if (result == ConversionResult::Done && !run.command.empty()) run.Emit(run.command);
    if (!run.heldThisLine && held.held) run.ReleaseHeldItem();
    return result;
}

// After the last line.
void Finish(ConversionRun& run) {
    run.ReleaseHeldItem();
    FinishPrintedLines(run);
}

}  // namespace

ConversionResult ConvertCommandFile(std::string& inputPath, std::vector<std::string>& commands,
                                    const ConversionSetup& setup, ConversionState& state,
                                    ConversionServices& services) {
    state.pendingReturnItem = PendingReturnItem{};
    const ConversionOptions& opt = setup.options;
    if (opt.xonXoff) {
        const std::string translated = setup.programFolder + "/tempSL.txt";
        const ConversionResult translation = ConvertXonXoffFile(inputPath, translated);
        if (translation != ConversionResult::Done) return translation;
        inputPath = translated;
    }
    std::error_code ec;
    if (!fs::exists(inputPath, ec)) {
        services.message("Il file " + inputPath + " non esiste");
        return ConversionResult::Done;
    }
    const bool tracing = opt.trace && opt.traceFileOpen;
    if (tracing) services.trace(" ------------ File SR_Dati ------------ ");
    std::vector<std::string> lines = ReadLines(inputPath);
    if (tracing) {
        for (const std::string& line : lines) services.trace(" - " + line);
        services.trace(" -------------------------------------- ");
    }
    if (lines.empty()) {
        services.message("Il file " + inputPath + " non contiene dati");
        return ConversionResult::Done;
    }
    const std::string taxCode = FindTaxCode(lines);

    const EcrFlags& flags = setup.ecr;
    bool invoiceConverted = false;
    if (opt.inputFiscal && (!flags.modelGroupA || flags.modelGroupB) &&
        ContainsNoCase(lines.front(), keys::kInvoiceOpen)) {
        for (const std::string& line : lines) {
            if (!InvoiceLineHasKeyword(line)) WarnLine(services, tracing, kNoKeywordWarning + line);
        }
        std::vector<std::string> invoice;
        if (!services.convertInvoice(lines, invoice)) return ConversionResult::InvoiceNotBuilt;
        lines = std::move(invoice);
        invoiceConverted = true;
    }

    const std::string copyPath = setup.dataFolder + "/RCH.txt";
    fs::remove(copyPath, ec);
    // The copy is put in place whole once the conversion ends, replacing (never following) a
    // link planted under its name.
    std::string copy;
    ConversionRun run(setup, state, services, commands, copy);
    run.taxCode = taxCode;
    run.invoiceConverted = invoiceConverted;
    run.tracing = tracing;
    if (flags.modelGroupB && flags.firmwareVersioned) run.Emit(ecr::PrintModeOne());
    run.Emit(ecr::Clear());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const bool paymentLine = i == 0 && setup.firstLineIsPayment && !invoiceConverted;
        const ConversionResult result = ConvertLine(run, lines[i], paymentLine);
        if (result != ConversionResult::Done) {
            WriteWorkFile(copyPath, copy);
            state.lastCommandCopyFile = copyPath;
            return result;
        }
    }
    Finish(run);
    const bool written = WriteWorkFile(copyPath, copy).ok;
    state.lastCommandCopyFile = copyPath;
    // A reading the host asked for and did not get is not a success.
    if (run.readFailed) return ConversionResult::ReadingNotSaved;
    return written ? ConversionResult::Done : ConversionResult::CopyNotWritten;
}

}  // namespace kalmar1::conversion
