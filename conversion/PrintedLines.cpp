#include "conversion/PrintedLines.h"

#include <algorithm>

#include "conversion/DecimalText.h"
#include "conversion/Keywords.h"
#include "conversion/TextLine.h"
#include "protocol/Commands.h"

namespace kalmar1::conversion {

namespace ecr = protocol::ecr;
namespace {

const std::string kCodeLeftOutWarning =
    "Codice non stampato, dati troppo lunghi o non ammessi per un comando: ";

// Whole value of a field for the small tables; out of range reads as -1.
long WholeValue(std::string_view text) {
    const double v = LeadingValue(text);
    return v > 1e9 ? -1 : static_cast<long>(v);
}

// A code's data is not text: it goes to the register exactly as the host wrote it, and
// whole or not at all, since a code printed cut is a wrong code.
void Code(ConversionRun& run, std::string_view type) {
    if (!run.line.Field(keys::kFieldText)) return;
    const std::string data = run.line.WrittenField(keys::kFieldText).value_or("");
    if (!ecr::FitsBarcodeCommand(type, data)) {
        run.Warn(kCodeLeftOutWarning + run.line.raw());
        return;
    }
    run.PrintOrDefer(ecr::Barcode(type, data));
}

}  // namespace

void OpenNonFiscalLine(ConversionRun& run) {
    if (!run.state.InInvoiceBlock) {
        const bool any = run.SendDeferred();
        if (any && run.ecr.modelGroupA) run.Emit(ecr::CloseNonFiscal());
    }
    run.command = ecr::OpenNonFiscal();
    run.document.inNonFiscal = true;
}

void CloseNonFiscalLine(ConversionRun& run) {
    if (!run.state.InInvoiceBlock) run.SendDeferred();
    run.command = run.options.compZor ? ecr::OpenNonFiscal() : ecr::CloseNonFiscal();
    run.document.inNonFiscal = false;
}

void CourtesyLine(ConversionRun& run) {
    const FieldValue text = run.line.Field(keys::kFieldText);
    const std::string printed = ecr::TextLine(text && !text->empty() ? *text : "   ");
    if (!run.state.InInvoiceBlock) {
        run.document.deferred.push_back(printed);
    } else if (run.ecr.modelGroupA) {
        run.command = printed;
    }
}

void PrintLine(ConversionRun& run) {
    const std::string& taxCode = run.taxCode;
    const DocumentProgress& document = run.document;
    std::string text;
    if (!GetField(false, text, run.line.normalised(), keys::kFieldText, run.state.InInvoiceBlock)) {
        return;
    }
    if (text.empty() || text == taxCode) {
        run.Emit(ecr::BlankLine());
        if (!taxCode.empty()) run.command = ecr::CustomerTaxCode(taxCode);
    } else {
        // A text as long as a tax code is kept from being read as one.
        if (text.size() == 16 || text.size() == 11) text += ' ';
        run.command = ecr::TextLine(text);
        if (!document.itemSold) run.command += ecr::HeaderLineMarker();
        // Header text before the first item is dropped when the receipt carries a tax code.
        if (!taxCode.empty() && !document.inNonFiscal && !document.itemSold) run.command.clear();
    }
    const FieldValue h = run.line.Field(keys::kFieldH);
    if (h && IsWholeNumber(*h, 1) && !run.command.empty()) {
        run.command += ecr::DoubleHeightModifier();
    }
}

void DisplayLine(ConversionRun& run) {
    const FieldValue n = run.line.Field(keys::kFieldN);
    FieldValue displayLine;
    if (n && IsNumericText(*n)) {
        displayLine = std::to_string(std::min<long>(WholeValue(*n) < 0 ? 2 : WholeValue(*n), 2));
    }
    const FieldValue text = run.line.Field(keys::kFieldText);
    run.command = ecr::Display(displayLine, text ? *text : " ");
}

void QrCodeLine(ConversionRun& run) {
    Code(run, ecr::kQrCodeType);
}

void BarcodeLine(ConversionRun& run) {
    const FieldValue t = run.line.Field(keys::kFieldT);
    if (!t || !IsNumericText(*t)) return;
    const double value = LeadingValue(*t);
    std::string type;
    if (value == 1) {
        type = "2";
    } else if (value == 2) {
        type = "3";
    } else if (value == 3) {
        type = "4";
    } else if (value == 4 || value == 11 || value == 12) {
        type = "8";
    } else if (value == 5) {
        type = run.ecr.modelGroupA ? "5" : "0";
    } else if (value == 6) {
        type = "1";
    } else if (value == 15) {
        type = "11";
    } else {
        return;
    }
    Code(run, type);
}

void FinishPrintedLines(ConversionRun& run) {
    if (run.state.InInvoiceBlock) return;
    const bool any = run.SendDeferred();
    if ((run.ecr.modelGroupA || run.ecr.modelGroupB) && any) {
        run.Emit(ecr::CloseNonFiscal());
    }
}

}  // namespace kalmar1::conversion
