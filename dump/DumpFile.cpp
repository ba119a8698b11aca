#include "dump/DumpFile.h"

namespace kalmar1::dump {

std::string LocalPath(std::string_view hostPath) {
    std::string path(hostPath);
#ifndef _WIN32
    for (char& c : path) {
        if (c == '\\') c = '/';
    }
#endif
    return path;
}

bool DumpFile::open(const std::string& hostPath, bool append) {
    close();
    failed_ = false;
    const std::string path = LocalPath(hostPath);
    if (path.empty()) return false;
    file_ = std::fopen(path.c_str(), append ? "ab" : "wb");
    return file_ != nullptr;
}

void DumpFile::writeLine(std::string_view line) {
    if (file_ == nullptr || failed_) return;
    if (std::fwrite(line.data(), 1, line.size(), file_) != line.size() ||
        std::fwrite("\r\n", 1, 2, file_) != 2) {
        failed_ = true;
    }
}

bool DumpFile::close() {
    if (file_ == nullptr) return false;
    const bool ok = std::fclose(file_) == 0 && !failed_;
    file_ = nullptr;
    return ok;
}

}  // namespace kalmar1::dump
