/*
 * Runs one READ. It opens the output file once in replace mode, lets the chosen kind's read-outs
 * and dumps write into it in turn, closes it, and only then sends that kind's Z resets. The
 * results of the single dumps are not looked at: the close alone decides the answer.
 */
#include "dump/ReadRunner.h"

#include <vector>

#include "dump/DumpFile.h"
#include "dump/EcrDump.h"
#include "protocol/Commands.h"

namespace kalmar1::dump {

namespace {

namespace ecr = protocol::ecr;

// The commands the Z variant of a kind sends with the key in Z position, in order.
std::vector<const char*> Resets(int kind) {
    // Kinds 1 and 5 have no reset, so their Z variant sends nothing. Kind 6 sends the totals
    // command before the second departments one.
    switch (kind) {
        case 2:
            return {ecr::kDailyClosure};
        case 3:
            return {ecr::kTotalsData};
        case 4:
            return {ecr::kDepartmentsData};
        case 6:
            return {ecr::kTotalsData, ecr::kDepartments2Data};
        case 7:
            return {ecr::kOperatorsData};
        default:
            return {};
    }
}

}  // namespace

bool ReadRunner::runRead(int kind, bool zero, const std::string& outputPath) {
    if (kind < 1 || kind > 7) return false;
    DumpFile file(dump_.fileIo());
    file.open(outputPath, false);
    switch (kind) {
        case 1:
            dump_.ReadTotals(file, true);
            dump_.DumpEcrData(kVatDump, file);
            dump_.DumpEcrData(kTotalsDump, file);
            dump_.DumpEcrData(kDepartmentsDump, file);
            break;
        case 2:
            dump_.ReadTotals(file, false);
            break;
        case 3:
            dump_.DumpEcrData(kTotalsDump, file);
            break;
        case 4:
            dump_.DumpEcrData(kDepartmentsDump, file);
            break;
        case 5:
            dump_.DumpEcrData(kVatDump, file);
            break;
        case 6:
            dump_.DumpEcrData(kDepartments2Dump, file);
            break;
        case 7:
            dump_.DumpEcrData(kOperatorsDump, file);
            break;
    }
    // The resets are chosen before the close so that a failed close can log that a Z request was
    // dropped. With `zero` false the list stays empty and nothing is logged.
    const std::vector<const char*> resets = zero ? Resets(kind) : std::vector<const char*>{};
    if (!dump_.CloseDumpFile(file)) {
        if (!resets.empty()) {
            dump_.LogFailure("READ,N" + std::to_string(kind) +
                             ",Z: the register was not reset, what it holds was not saved");
        }
        return false;
    }
    // Each reset's own result is not checked. Once the file is in place the call answers true.
    for (const char* command : resets) dump_.ZeroAfterDump(command);
    return true;
}

}  // namespace kalmar1::dump
