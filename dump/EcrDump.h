#pragma once

// Data dumps and totals read-out: the register's tables and counters written into
// "|"-separated record files on the host's request.
//
// Every command goes through the link's exchange (reply kind 0, advance true), except the dump
// command itself, which is sent raw: its answer is an ACK followed either by one long answer
// frame whose payload holds the dump lines separated by CR LF, then the sequence letter, or by
// the bare lines separated by CR LF and ended by an ETX, in one piece or several.
//
// Every step that fails skips to closing the file: the header line is in the file even when no
// record follows, and the register is always put back in its normal mode.

#include <string>
#include <vector>

#include "dump/DumpRecord.h"
#include "dump/DumpSettings.h"

namespace kalmar1::ecrlink {
class CommandSender;
}

namespace kalmar1::dump {

class EcrDump {
public:
    // `settings` and `ecrModelGroupA` (the register model flag set by the identification) are
    // read at each use, so the driver may fill them after building this object; both must
    // outlive it.
    EcrDump(ecrlink::CommandSender& sender, const DumpSettings& settings,
            const bool& ecrModelGroupA)
        : sender_(sender), settings_(settings), groupA_(ecrModelGroupA) {}

    // One dump into `fileName`, replacing it or appending to it. True when the dump was
    // written or the register went back to its normal mode.
    bool DumpEcrData(const std::string& command, const std::string& header,
                     const std::string& fileName, bool append);
    bool DumpTotals(const std::string& fileName, bool append);        // "=C503"
    bool DumpDepartments(const std::string& fileName, bool append);   // "=C501"
    bool DumpDepartments2(const std::string& fileName, bool append);  // "=C506"
    bool DumpVatTotals(const std::string& fileName, bool append);     // "=C508"
    bool DumpOperators(const std::string& fileName, bool append);     // "=C514"

    // Puts the register in its reading mode (group A models need nothing), then "=K".
    // 1 on success, 0 when a step was refused.
    int EnterDumpMode();
    // Back to the normal mode, then "=C1" and "=K" in any case. 1 on success, else 0.
    int LeaveDumpMode();
    // Frames and sends `command` without waiting. 1 sent, 0 not sent.
    int SendDumpCommand(const std::string& command);
    // Asks for the dump text and returns it split at every CR LF; the last piece is the
    // register's sequence letter (framed answer) or empty (bare answer), and is no record.
    // Empty when the link failed while the text was coming.
    std::vector<std::string> ReceiveDumpLines();
    // The reset after a dump: `command` with the key in Z position, then "=K", "=C1", "=K".
    // True when the key and the command were both answered.
    bool ZeroAfterDump(const std::string& command);

    // The register's counters, one record each, into `fileName`. True when the last exchange
    // was answered.
    bool ReadTotalsShort(const std::string& fileName, bool append);
    // The same, then the program's version line, then "=K".
    bool ReadTotalsLong(const std::string& fileName, bool append);

private:
    int send(const std::string& command);
    int modeChain(const char* onOff);
    bool readTotals(const std::string& fileName, bool append, bool longForm);

    ecrlink::CommandSender& sender_;
    const DumpSettings& settings_;
    const bool& groupA_;
};

}  // namespace kalmar1::dump
