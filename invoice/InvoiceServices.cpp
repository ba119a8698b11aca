/*
 * Joins the invoice converter to the command conversion. convertInvoice runs it with fixed
 * options, this object's table and state, and itself as the failure reporter. Each skipped step
 * then goes to the trace when it is open, otherwise to a message.
 */
#include "invoice/InvoiceServices.h"

namespace kalmar1::invoice {

bool InvoiceConversionServices::convertInvoice(const std::vector<std::string>& in,
                                               std::vector<std::string>& out) {
    InvoiceOptions options;
    options.printPaymentLines = true;
    options.printTitle = false;
    options.printDateTime = false;
    return ConvertFatturaSuScontrino(in, out, kInvoiceLineWidth, options, table_, state_, *this);
}

void InvoiceConversionServices::reportFailure(const InvoiceFailure& failure) {
    if (traceOpen()) {
        trace(InvoiceFailureTraceText(failure));
    } else {
        message(InvoiceFailureMessageText(failure));
    }
}

}  // namespace kalmar1::invoice
