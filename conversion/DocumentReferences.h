#pragma once

#include "conversion/ConversionRun.h"

// The lines that name an earlier document: a return (NDCR) or a void (DELD) of a receipt,
// by its date and numbers and the register that printed it, or by a reference kind (POS,
// VR, ND).
namespace kalmar1::conversion {

enum class ReferenceOutcome {
    Continue,  // the line goes on through the other keywords
    Finished,  // the line is done
    Invalid,   // the line cannot be sent: the conversion fails
};

// An NDCR line; read only when the register takes returns.
ReferenceOutcome ReturnDocumentLine(ConversionRun& run);
// A DELD line; never continues.
ReferenceOutcome VoidDocumentLine(ConversionRun& run);

}  // namespace kalmar1::conversion
