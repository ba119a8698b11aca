#include "dump/ReadRunner.h"

#include "dump/EcrDump.h"

namespace kalmar1::dump {

bool ReadRunner::runRead(int kind, bool zero, const std::string& outputPath) {
    switch (kind) {
        case 1:
            dump_.ReadTotalsLong(outputPath, false);
            dump_.DumpVatTotals(outputPath, true);
            dump_.DumpTotals(outputPath, true);
            dump_.DumpDepartments(outputPath, true);
            return true;
        case 2:
            dump_.ReadTotalsShort(outputPath, false);
            if (zero) dump_.ZeroAfterDump("=C10");
            return true;
        case 3:
            dump_.DumpTotals(outputPath, false);
            if (zero) dump_.ZeroAfterDump("=C503");
            return true;
        case 4:
            dump_.DumpDepartments(outputPath, false);
            if (zero) dump_.ZeroAfterDump("=C501");
            return true;
        case 5:
            dump_.DumpVatTotals(outputPath, false);
            return true;
        case 6:
            dump_.DumpDepartments2(outputPath, false);
            if (zero) {
                dump_.ZeroAfterDump("=C503");
                dump_.ZeroAfterDump("=C506");
            }
            return true;
        case 7:
            dump_.DumpOperators(outputPath, false);
            if (zero) dump_.ZeroAfterDump("=C514");
            return true;
        default:
            return false;
    }
}

}  // namespace kalmar1::dump
