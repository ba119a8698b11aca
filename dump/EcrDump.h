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
// record follows, and the register is always put back in its normal mode. A file that cannot
// be written in full is a failed dump: the routine answers false and the log gets the path and
// the system's cause.

#include <string>
#include <vector>

#include "dump/DumpFile.h"
#include "dump/DumpRecord.h"
#include "dump/DumpSettings.h"

namespace kalmar1::ecrlink {
class CommandSender;
}
namespace kalmar1::platform {
class FileIo;
class MessageSink;
}  // namespace kalmar1::platform

namespace kalmar1::dump {

class EcrDump {
public:
    // `settings` and `ecrModelGroupA` (the register model flag set by the identification) are
    // read at each use, so the driver may fill them after building this object; both must
    // outlive it. A file that cannot be written is logged to `log` (nullptr: standard error).
    EcrDump(ecrlink::CommandSender& sender, const DumpSettings& settings,
            const bool& ecrModelGroupA, platform::MessageSink* log = nullptr)
        : sender_(sender), settings_(settings), groupA_(ecrModelGroupA), log_(log) {}

    // The calls that write the files; nullptr (the default): the system's. For tests.
    void setFileIo(platform::FileIo* io) { io_ = io; }
    platform::FileIo* fileIo() const { return io_; }

    // One dump into `fileName`, replacing it or appending to it. True when the file was
    // written in full and the dump was written or the register went back to its normal mode.
    bool DumpEcrData(const std::string& command, const std::string& header,
                     const std::string& fileName, bool append);
    // The same into a file the caller opened and closes (a READ that writes several parts
    // into one file). A file that did not open, or has failed, gets nothing more: the
    // register is only put back in its normal mode.
    bool DumpEcrData(const DumpKind& kind, DumpFile& file);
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
    // Either form into a file the caller opened and closes. False at once, with nothing sent,
    // when the file did not open.
    bool ReadTotals(DumpFile& file, bool longForm);

    // Ends a dump file. True when it is in place; a failure goes to the log with its cause.
    bool CloseDumpFile(DumpFile& file);
    // An error line for the log.
    void LogFailure(const std::string& text);

private:
    // One command; true when it was answered (a completion wait counts as no answer).
    bool send(const std::string& command);
    int modeChain(bool on);
    bool readTotals(const std::string& fileName, bool append, bool longForm);

    ecrlink::CommandSender& sender_;
    const DumpSettings& settings_;
    const bool& groupA_;
    platform::MessageSink* log_;
    platform::FileIo* io_ = nullptr;
};

}  // namespace kalmar1::dump
