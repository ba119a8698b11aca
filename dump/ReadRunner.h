#pragma once

// The register work of a READ line of the host's command file: which dumps and read-outs each
// dump kind runs into the output file, and the resets of the Z variant.
//
//   kind 1: long totals read-out, then the VAT, totals and departments dumps appended
//   kind 2: short totals read-out;           Z: "=C10"
//   kind 3: totals dump ("=C503");            Z: "=C503"
//   kind 4: departments dump ("=C501");       Z: "=C501"
//   kind 5: VAT dump ("=C508")
//   kind 6: second departments dump ("=C506"); Z: "=C503", then "=C506"
//   kind 7: operators dump ("=C514");         Z: "=C514"
// Any other kind does nothing.
//
// The whole output of one READ is one file, put in place when the reading ends. A reset runs
// only once that file is in place: totals that could not be saved stay on the register for
// the next reading.

#include <string>

namespace kalmar1::dump {

class EcrDump;

class ReadRunner {
public:
    explicit ReadRunner(EcrDump& dump) : dump_(dump) {}

    // Runs while the conversion runs; the conversion has already chosen `outputPath`.
    // Returns false for a kind that does nothing, and when the file could not be written in
    // full (logged, with the path and the cause; no file is left under the name and no reset
    // is made). Otherwise true, whatever the register answered: the outcome is in the file.
    bool runRead(int kind, bool zero, const std::string& outputPath);

private:
    EcrDump& dump_;
};

}  // namespace kalmar1::dump
