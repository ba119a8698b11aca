/*
 * Handles service lines and several one-field command lines. ServiceLine tests the service keys on
 * the line as the host wrote it and returns true once one is handled. SEDT and DGDD lines with bad
 * values leave the invalid-date line in run.command and go on to the later tests, so such a line
 * can return false. Command sequences are built with Emit, and the last command goes in
 * run.command. READ lines call run.services.runRead with a dump path from GetDumpFileName, and a
 * failure sets run.readFailed.
 */
#include "conversion/ServiceLines.h"

#include "conversion/DecimalText.h"
#include "conversion/Keywords.h"
#include "conversion/TextLine.h"
#include "protocol/Commands.h"

namespace kalmar1::conversion {

namespace ecr = protocol::ecr;
namespace {

// An empty string passes, so callers check the length first.
bool AllDigits(std::string_view s) {
    for (char c : s) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// ddmmyy with day at most 31 and month at most 12.
bool ValidDate(const FieldValue& d) {
    if (!d || d->size() != 6 || !AllDigits(*d)) return false;
    // Only upper bounds are tested: 311299 passes, 320199 fails on the day and 011399 fails on the
    // month.
    return std::stoi(d->substr(0, 2)) <= 31 && std::stoi(d->substr(2, 2)) <= 12;
}

// hhmm with hour at most 23 and minute at most 59.
bool ValidTime(const FieldValue& t) {
    if (!t || t->size() != 4 || !AllDigits(*t)) return false;
    // For example "2359" passes and "2400" fails.
    return std::stoi(t->substr(0, 2)) <= 23 && std::stoi(t->substr(2, 2)) <= 59;
}

void JournalReprint(ConversionRun& run) {
    run.Emit(ecr::Clear());
    run.Emit(ecr::KeyZ());
    run.Emit(ecr::JournalReprintFunction());
    run.Emit(ecr::KeyRegister());
    run.Emit(ecr::Clear());
}

void Read(ConversionRun& run) {
    const std::string& raw = run.line.raw();
    const FieldValue n = run.line.WrittenField(keys::kFieldN);
    int kind = 0;
    if (n) {
        // Leading spaces are dropped. A field of spaces only becomes empty and matches no kind.
        const std::size_t start = n->find_first_not_of(' ');
        const std::string trimmed = start == std::string::npos ? "" : n->substr(start);
        // The kind stays 0 unless N is a whole number from 1 to 7.
        for (int k = 1; k <= 7; ++k) {
            if (IsWholeNumber(trimmed, k)) kind = k;
        }
    }
    if (kind == 0) return;
    const bool zero = run.line.HasWrittenField(keys::kFieldZ);
    if (!run.services.runRead(kind, zero,
                              GetDumpFileName(raw, run.setup.dataFolder, run.setup.channel))) {
        run.readFailed = true;
    }
}

void PassThrough(ConversionRun& run) {
    const std::string& raw = run.line.raw();
    const std::size_t colon = raw.find(keys::FieldLetter(keys::kFieldText));
    // The ':' must sit at index 5 or later. In "TRAS,:abc;" it sits at 5, and the command sent is
    // "abc".
    if (colon != std::string::npos && colon >= 5) {
        std::string command = raw.substr(colon + 1);
        if (!command.empty() && command.back() == ';') command.pop_back();
        run.command = command;
    }
}

}  // namespace

bool ServiceLine(ConversionRun& run) {
    const LineInput& line = run.line;
    if (line.HasWritten(keys::kJournalReprint)) {
        JournalReprint(run);
        return true;
    }
    if (line.HasWritten(keys::kRead)) {
        Read(run);
        return true;
    }
    if (line.HasWritten(keys::kPassThrough)) {
        PassThrough(run);
        return true;
    }
    if (line.HasWritten(keys::kReadDate)) {
        run.command = ecr::ReadDateMarker();  // the transmission reads the date here
        return true;
    }
    if (line.HasWritten(keys::kSetDate)) {
        // The invalid-date line is set first, so it remains when either field fails the check.
        run.command = ecr::InvalidDateLine();
        const FieldValue d = line.WrittenField(keys::kFieldD);
        const FieldValue t = line.WrittenField(keys::kFieldT);
        if (ValidDate(d) && ValidTime(t)) {
            run.Emit(ecr::KeyManager());
            // Seconds are appended as zero: T1230 becomes "123000".
            run.Emit(ecr::SetDateTime(*d, *t + "00"));
            run.Emit(ecr::Clear());
            run.command = ecr::KeyRegister();
            return true;
        }
    }
    if (line.HasWritten(keys::kJournalByDate)) {
        run.command = ecr::InvalidDateLine();
        const FieldValue d = line.WrittenField(keys::kFieldD);
        const FieldValue f = line.WrittenField(keys::kFieldF);
        if (ValidDate(d) && ValidDate(f)) {
            run.Emit(ecr::KeyZ());
            run.Emit(ecr::JournalByDate(*d, *f));
            run.Emit(ecr::Clear());
            run.command = ecr::KeyRegister();
            return true;
        }
    }
    return false;
}

void OperatorLine(ConversionRun& run) {
    // An empty operator is emitted before the line's operator. A missing C gives an empty code.
    run.Emit(ecr::Operator(""));
    run.command = ecr::Operator(run.line.Field(keys::kFieldC).value_or(""));
}

void CashierLine(ConversionRun& run) {
    run.command = ecr::Cashier(run.line.Field(keys::kFieldC).value_or(""));
}

void FunctionLine(ConversionRun& run) {
    const FieldValue n = run.line.Field(keys::kFieldN);
    if (!n) return;
    // N is matched as exact text, so "01" matches no case. Other numbers of 10 or more go out as
    // the function number, and anything else produces nothing.
    if (*n == "1") {
        run.command = ecr::Function("10");
    } else if (*n == "2") {
        run.command = ecr::DataFunctionWithParameter("501");
    } else if (*n == "3") {
        run.command = ecr::DataFunctionWithParameter("503");
    } else if (*n == "6") {
        run.command = ecr::DataFunctionWithParameter("502");
    } else if (*n == "25") {
        run.command = ecr::Void();
    } else if (*n == "39") {
        // Marks the customer tax code; read by the first pass.
    } else if (IsNumericText(*n) && LeadingValue(*n) >= 10) {
        run.command = ecr::Function(*n);
    }
}

void LotteryLine(ConversionRun& run) {
    if (!run.ecr.firmwareVersioned) return;
    const FieldValue c = run.line.Field(keys::kFieldC);
    // The lottery code is sent only when C is present and the document has no reference yet.
    if (c && !run.document.referenceGiven) run.command = ecr::LotteryCode(CodeInBrackets(*c));
}

std::string GetDumpFileName(std::string_view line, const std::string& dataFolder, int channel) {
    std::string name;
    GetField(false, name, line, keys::kFieldText);
    // A quoted name loses its quotes before the folder and extension are added, so that
    // "dump" becomes dump.00n rather than a name with a quote inside.
    if (!name.empty() && name.front() == '"') name.erase(0, 1);
    if (!name.empty() && name.back() == '"') name.pop_back();
    // For example, channel 2 gives ".002".
    const std::string extension = ".00" + std::to_string(channel);
    std::string path;
    // An empty name also takes this branch, because find_first_not_of on an empty string returns
    // npos.
    if (name.find_first_not_of(' ') == std::string::npos) {
        path = dataFolder + "/DataReceived.txt";
    } else if (name.find_first_of("\\/") != std::string::npos) {
        path = name;
        for (char& c : path) {
            if (c == '\\') c = '/';
        }
        // A dot anywhere in the path, including in a folder name, counts as an extension, so
        // nothing is appended.
        if (path.find('.') == std::string::npos) path += extension;
    } else if (name.find('.') != std::string::npos) {
        path = dataFolder + "/" + name;
    } else {
        // For example, "dump" on channel 2 becomes dataFolder + "/dump.002".
        path = dataFolder + "/" + name + extension;
    }
    return path;
}

}  // namespace kalmar1::conversion
