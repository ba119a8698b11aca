#include "dump/EcrDump.h"

#include "Version.h"
#include "dump/DumpFile.h"
#include "dump/TotalsRecords.h"
#include "ecrlink/CommandSender.h"
#include "platform/MessageSink.h"
#include "protocol/Commands.h"
#include "protocol/Frames.h"

namespace kalmar1::dump {

namespace {

namespace ecr = protocol::ecr;

// How long the register may take to start answering a dump.
constexpr std::int64_t kDumpFirstReplyMs = 20000;

// Whether the reply has come to its end: the ETX of its frame, or of its bare lines.
bool HasEnd(const std::string& reply) {
    const std::size_t stx = reply.find(protocol::STX);
    return reply.find(protocol::ETX, stx == std::string::npos ? 0 : stx) != std::string::npos;
}

// The dump text of a whole reply. A framed answer gives its payload, whose last piece is the
// sequence letter; the checksum is not checked, the dump frame is taken as it comes. A bare
// answer (lines after the ACK, ended by ETX) gives its lines, each closed by CR LF, so that its
// last piece is empty. Nothing before the end arrived gives nothing.
std::string DumpText(const std::string& reply) {
    const std::size_t stx = reply.find(protocol::STX);
    if (stx != std::string::npos) {
        const auto frame = protocol::ParseAnswerFrame(reply, false);
        return frame ? frame->payload : std::string();
    }
    const std::size_t etx = reply.find(protocol::ETX);
    if (etx == std::string::npos) return {};
    std::string text = reply.substr(0, etx);
    if (!text.empty() && text.front() == protocol::ACK) text.erase(0, 1);
    if (!text.empty() && !text.ends_with("\r\n")) text += "\r\n";
    return text;
}

std::vector<std::string> SplitAtCrLf(const std::string& text) {
    std::vector<std::string> pieces;
    std::size_t from = 0;
    for (;;) {
        const std::size_t at = text.find("\r\n", from);
        if (at == std::string::npos) break;
        pieces.push_back(text.substr(from, at - from));
        from = at + 2;
    }
    pieces.push_back(text.substr(from));
    return pieces;
}

}  // namespace

bool EcrDump::send(const std::string& command) {
    return sender_.Send(command).kind == ecrlink::Reply::Answered;
}

bool EcrDump::DumpEcrData(const std::string& command, const std::string& header,
                          const std::string& fileName, bool append) {
    DumpFile file(io_);
    file.open(fileName, append);
    const bool done = DumpEcrData(DumpKind{command.c_str(), header.c_str()}, file);
    return CloseDumpFile(file) && done;
}

bool EcrDump::DumpEcrData(const DumpKind& kind, DumpFile& file) {
    bool written = false;
    if (file.writeLine(kind.header) && EnterDumpMode() == 1 && send(ecr::KeyX())) {
        SendDumpCommand(kind.command);
        const std::vector<std::string> lines = ReceiveDumpLines();
        if (lines.size() >= 2) {
            // The last piece is the sequence letter that closes the payload.
            for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
                const std::string record = FormatDumpRecord(lines[i], settings_.decimalSeparator);
                if (!record.empty() && !file.writeLine(record)) break;
            }
            written = true;
        }
    }
    const int left = LeaveDumpMode();
    return file.ok() && (written || left == 1);
}

bool EcrDump::DumpTotals(const std::string& fileName, bool append) {
    return DumpEcrData(kTotalsDump.command, kTotalsDump.header, fileName, append);
}

bool EcrDump::DumpDepartments(const std::string& fileName, bool append) {
    return DumpEcrData(kDepartmentsDump.command, kDepartmentsDump.header, fileName, append);
}

bool EcrDump::DumpDepartments2(const std::string& fileName, bool append) {
    return DumpEcrData(kDepartments2Dump.command, kDepartments2Dump.header, fileName, append);
}

bool EcrDump::DumpVatTotals(const std::string& fileName, bool append) {
    return DumpEcrData(kVatDump.command, kVatDump.header, fileName, append);
}

bool EcrDump::DumpOperators(const std::string& fileName, bool append) {
    return DumpEcrData(kOperatorsDump.command, kOperatorsDump.header, fileName, append);
}

int EcrDump::modeChain(bool on) {
    int result = 1;
    if (!groupA_) {
        for (const std::string& command :
             {ecr::KeyOrFunction6(), ecr::ServiceSubtotal(), ecr::Function120(),
              ecr::DumpModeSetting(on), ecr::Subtotal()}) {
            if (!send(command)) {
                result = 0;
                break;
            }
        }
    }
    send(ecr::Clear());
    return result;
}

int EcrDump::EnterDumpMode() {
    return modeChain(true);
}

int EcrDump::LeaveDumpMode() {
    const int result = modeChain(false);
    send(ecr::KeyRegister());
    send(ecr::Clear());
    return result;
}

int EcrDump::SendDumpCommand(const std::string& command) {
    return sender_.SendFrameNoWait(command) ? 1 : 0;
}

std::vector<std::string> EcrDump::ReceiveDumpLines() {
    sender_.SendRawBytes(std::string(1, protocol::ACK));
    std::string first;
    if (sender_.WaitRawReply(kDumpFirstReplyMs, first) != 1) first.clear();

    std::string reply = first;
    if (!HasEnd(first) && (first.find(protocol::ACK) != std::string::npos ||
                           first.find(protocol::STX) != std::string::npos)) {
        // The ACK came alone, or with the first part of the text: the rest follows, in as
        // many pieces as the register likes, up to its ETX.
        std::string rest;
        const int r = sender_.WaitRawReply(sender_.continuationWaitMs(), rest);
        if (r == -20) return {};
        reply = r == 1 ? first + rest : std::string();
    }
    std::string dumpText = DumpText(reply);
    if (!dumpText.empty() && dumpText.front() == protocol::ACK) dumpText.erase(0, 1);
    return SplitAtCrLf(dumpText);
}

bool EcrDump::ZeroAfterDump(const std::string& command) {
    const bool done = send(ecr::KeyZ()) && send(command);
    send(ecr::Clear());
    send(ecr::KeyRegister());
    send(ecr::Clear());
    return done;
}

bool EcrDump::readTotals(const std::string& fileName, bool append, bool longForm) {
    DumpFile file(io_);
    file.open(fileName, append);
    const bool done = ReadTotals(file, longForm);
    return CloseDumpFile(file) && done;
}

bool EcrDump::ReadTotals(DumpFile& file, bool longForm) {
    if (!file.isOpen()) return false;
    // A write that fails skips the rest of the file, not the queries: the register is left as
    // a complete read-out leaves it.
    file.writeLine(kTotalsHeader);
    bool last = false;
    for (const TotalsCounter& counter : kTotalsCounters) {
        const ecrlink::ExchangeResult answer = sender_.Send(counter.query);
        last = answer.kind == ecrlink::Reply::Answered;
        if (last) {
            file.writeLine(TotalsRecord(counter, answer.payload, settings_.decimalSeparator));
        } else {
            if (const auto record = TotalsFailureRecord(counter, settings_.decimalSeparator))
                file.writeLine(*record);
            last = send(ecr::Clear());
        }
    }
    if (longForm) {
        file.writeLine(TotalsVersionLine(version::kMajor, version::kMinor, version::kRevision));
        last = send(ecr::Clear());
    }
    return file.ok() && last;
}

bool EcrDump::CloseDumpFile(DumpFile& file) {
    if (file.close()) return true;
    LogFailure("dump file not written: " + file.error());
    return false;
}

void EcrDump::LogFailure(const std::string& text) {
    if (log_ != nullptr) {
        log_->logEvent(platform::LogLevel::Error, "dump", text);
    } else {
        platform::StderrMessageSink::line("dump", text);
    }
}

bool EcrDump::ReadTotalsShort(const std::string& fileName, bool append) {
    return readTotals(fileName, append, false);
}

bool EcrDump::ReadTotalsLong(const std::string& fileName, bool append) {
    return readTotals(fileName, append, true);
}

}  // namespace kalmar1::dump
