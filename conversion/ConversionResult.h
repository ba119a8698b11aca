#pragma once

// How a conversion of a command file ended. Only Done lets its commands be sent; every other
// value names the one reason it failed, so that the host can be told which.
namespace kalmar1::conversion {

enum class ConversionResult {
    // Converted. Also a missing or empty command file (after a message): there are then no
    // commands.
    Done,
    InvoiceNotBuilt,        // the invoice converter could not build the invoice (no VAT rate)
    KeySequenceUnreadable,  // the key-sequence file is missing, empty or cannot be read
    KeySequenceNotWritten,  // its translation (tempSL.txt) could not be written
    ReturnDocumentInvalid,  // an NDCR line that cannot be sent
    VoidDocumentInvalid,    // a DELD line that cannot be sent
    ReadingNotSaved,        // a READ line's reading was made but could not be saved
    CopyNotWritten,         // the command copy (RCH.txt) could not be written
};

}  // namespace kalmar1::conversion
