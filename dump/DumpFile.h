#pragma once

// The output file of one dump or read-out, open for the length of the routine.

#include <cstdio>
#include <string>
#include <string_view>

namespace kalmar1::dump {

// A host's path as this system opens it: the host may separate folders with "\" or "/".
std::string LocalPath(std::string_view hostPath);

class DumpFile {
public:
    DumpFile() = default;
    DumpFile(const DumpFile&) = delete;
    DumpFile& operator=(const DumpFile&) = delete;
    ~DumpFile() { close(); }

    // Opens for appending or for writing (replacing the file). False when the file cannot be
    // opened (a folder that does not exist, no permission): nothing is created then.
    bool open(const std::string& hostPath, bool append);
    // One line ended by CR LF. A failed write is noted and the next writes are skipped.
    void writeLine(std::string_view line);
    // True when everything written reached the file.
    bool close();
    bool isOpen() const { return file_ != nullptr; }

private:
    std::FILE* file_ = nullptr;
    bool failed_ = false;
};

}  // namespace kalmar1::dump
