#pragma once

// Plugs the invoice converter into the command conversion. The program derives its own
// services from this class (adding the trace, the messages and the reads) and hands that
// object to the conversion.

#include <cstdint>
#include <string>
#include <vector>

#include "conversion/ConversionServices.h"
#include "invoice/InvoiceConverter.h"
#include "invoice/VatTable.h"

namespace kalmar1::invoice {

class InvoiceConversionServices : public conversion::ConversionServices,
                                  private InvoiceFailureReporter {
public:
    // `table` and `state` are owned by the caller and outlive this object.
    InvoiceConversionServices(const VatTable& table, InvoiceState& state)
        : table_(table), state_(state) {}

    // Rewrites the invoice with the conversion's values: 32 characters wide, payment lines
    // printed, no invoice-number title, no date-and-time line.
    bool convertInvoice(const std::vector<std::string>& in, std::vector<std::string>& out) override;

    std::int32_t invoiceTotal() const override { return state_.InvoiceTotal; }

protected:
    // Whether the communication trace file is open: a step the invoice conversion skips is
    // then written to trace(), else shown through message().
    virtual bool traceOpen() const { return false; }

private:
    void reportFailure(const InvoiceFailure& failure) override;

    const VatTable& table_;
    InvoiceState& state_;
};

}  // namespace kalmar1::invoice
