#pragma once

// The output file of a dump or read-out. The host names it, anywhere it likes; it is written
// through the safe file layer all the same: a replaced file goes to a temporary file beside the
// name and is put in place whole at close() (a link under the name is replaced, never written
// through), and every write, flush and close is checked. A replacement that failed leaves no
// file under the name, as a dump into a folder that does not exist does: the host never takes
// an old file, or a part of the new one, for the answer to its request.

#include <string>
#include <string_view>

#include "platform/SafeFiles.h"

namespace kalmar1::dump {

// A host's path as this system opens it: the host may separate folders with "\" or "/".
std::string LocalPath(std::string_view hostPath);

class DumpFile {
public:
    // `io` nullptr: the system's calls.
    explicit DumpFile(platform::FileIo* io = nullptr) : io_(io) {}
    DumpFile(const DumpFile&) = delete;
    DumpFile& operator=(const DumpFile&) = delete;

    // Opens for appending, or for writing a replacement. False when the file cannot be opened
    // (a folder that does not exist, no permission, a folder of that name): nothing is
    // created then, and error() tells why.
    bool open(const std::string& hostPath, bool append);
    // One line ended by CR LF. False once anything has failed; later writes are skipped.
    bool writeLine(std::string_view line);
    // Ends the file. True when everything written is in the file under its name. On failure a
    // replacement takes away what was under the name (not a folder); an append keeps what it
    // wrote before the failure.
    bool close();
    bool isOpen() const { return file_.isOpen(); }
    // No failure so far (a file that never opened has failed).
    bool ok() const { return opened_ && result_.ok; }
    // The first failure: path, step and the system's cause.
    const std::string& error() const { return result_.error; }

private:
    platform::FileIo* io_;
    platform::WritingFile file_;
    platform::FileResult result_;
    std::string path_;
    bool append_ = false;
    bool opened_ = false;
};

}  // namespace kalmar1::dump
