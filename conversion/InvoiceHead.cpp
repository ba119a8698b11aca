#include "conversion/InvoiceHead.h"

#include "conversion/DecimalText.h"
#include "conversion/Keywords.h"
#include "protocol/Commands.h"

namespace kalmar1::conversion {

namespace ecr = protocol::ecr;
namespace {

void OpenWithTotal(ConversionRun& run) {
    const LineInput& line = run.line;
    const FieldValue v = line.Field(keys::kFieldV);
    if (!v) return;
    run.state.InInvoiceBlock = true;
    // Whether V is a number is seen on V as written: normalisation has made digits of it.
    // After the invoice converter the register gets the total the invoice prints, in the same
    // whole cents.
    const FieldValue written = line.WrittenField(keys::kFieldV);
    const bool numeric = written && IsNumericText(*written);
    std::string amount = *v;
    if (run.invoiceConverted || (numeric && LeadingValue(*v) == 0) ||
        (!numeric && run.options.inputFiscal)) {
        amount = std::to_string(run.services.invoiceTotal());
    }
    run.command = ecr::InvoiceStartWithTotal(amount);
}

void OpenWithInlineHeader(ConversionRun& run) {
    run.state.InInvoiceBlock = true;
    const std::string_view fields[] = {keys::kFieldText, keys::kFieldHeader2, keys::kFieldHeader3,
                                       keys::kFieldReference, keys::kFieldHeader5};
    int number = 1;
    for (std::string_view key : fields) {
        std::string text = run.line.Field(key).value_or("");
        if (text.size() > 20) text.resize(20);
        run.Emit(ecr::InvoiceHeaderLine(number++, text));
    }
    run.Emit(ecr::InvoiceStart());
}

}  // namespace

void InvoiceHeadLines(ConversionRun& run) {
    const bool inlineHeader = run.ecr.modelGroupA && !run.ecr.modelGroupB;
    if (run.line.Has(keys::kInvoiceOpen)) {
        if (inlineHeader) {
            OpenWithInlineHeader(run);
        } else {
            OpenWithTotal(run);
        }
    }
    if (run.line.Has(keys::kInvoiceClose) && run.state.InInvoiceBlock) {
        run.state.InInvoiceBlock = false;
        if (!inlineHeader) run.command = ecr::CloseNonFiscal();
    }
}

}  // namespace kalmar1::conversion
