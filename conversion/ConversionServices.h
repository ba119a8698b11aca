#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kalmar1::conversion {

// Everything the command conversion needs from the rest of the program. Every member has a
// harmless default so that a test can pass the bare class.
class ConversionServices {
public:
    virtual ~ConversionServices() = default;

    // One trace line without its time stamp (the trace writer adds it). Called only while the
    // communication trace is on and its file is open.
    virtual void trace(const std::string& /*line*/) {}

    // A message for the user ("Il file ... non esiste", "Il file ... non contiene dati").
    virtual void message(const std::string& /*text*/) {}

    // A warning for the log about a line of the command file that was left out (a line with
    // no keyword, a code too long for the register); the conversion goes on. The conversion
    // writes the same text to the trace itself when the trace is on.
    virtual void warning(const std::string& /*text*/) {}

    // The invoice converter: rewrites the whole line list of an invoice into `out`. False when
    // the invoice cannot be built; the conversion then ends with result 0 and no commands.
    // Default: no converter is plugged in, which gives that same outcome.
    virtual bool convertInvoice(const std::vector<std::string>& /*in*/,
                                std::vector<std::string>& /*out*/) {
        return false;
    }

    // The invoice total in euro cents left by the last convertInvoice (0 when none ran).
    virtual std::int32_t invoiceTotal() const { return 0; }

    // The register work of a READ line: dump kind 1..7, `zero` the reset after reading, the
    // output file path. Called only for kinds 1 to 7; it adds nothing to the command list.
    // False when the reading could not be saved: the request then ends as a failure.
    virtual bool runRead(int /*kind*/, bool /*zero*/, const std::string& /*outputPath*/) {
        return true;
    }
};

}  // namespace kalmar1::conversion
