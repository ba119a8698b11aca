/*
 * Writes dump output through platform::WritingFile and keeps the first failure in result_, so
 * later writes are skipped and close reports that failure. open comes first, writeLine adds CR LF
 * to each line, and close ends the file, removing what is under the name when a replacement
 * failed.
 */
#include "dump/DumpFile.h"

#include <filesystem>
#include <system_error>

namespace kalmar1::dump {

namespace fs = std::filesystem;

std::string LocalPath(std::string_view hostPath) {
    std::string path(hostPath);
#ifndef _WIN32
    // Only non-Windows builds turn "\" into "/"; on Windows the host path is used as written.
    for (char& c : path) {
        if (c == '\\') c = '/';
    }
#endif
    return path;
}

bool DumpFile::open(const std::string& hostPath, bool append) {
    file_.discard();
    path_ = LocalPath(hostPath);
    append_ = append;
    platform::WriteOptions options;
    options.io = io_;
    result_ = file_.open(
        path_, append ? platform::WritingFile::Kind::Append : platform::WritingFile::Kind::Replace,
        options);
    opened_ = result_.ok;
    // The folder's own failure names only the folder.
    if (!opened_ && !result_.error.starts_with(path_ + ": "))
        result_.error = path_ + ": " + result_.error;
    return opened_;
}

bool DumpFile::writeLine(std::string_view line) {
    if (!ok()) return false;
    std::string bytes(line);
    bytes += "\r\n";
    result_ = file_.write(bytes);
    return result_.ok;
}

bool DumpFile::close() {
    if (file_.isOpen()) {
        const platform::FileResult closed = file_.close();
        // The close result replaces result_ only when nothing failed earlier, so error() keeps the
        // first failure.
        if (result_.ok) result_ = closed;
    }
    if (ok()) return true;
    if (!append_ && !path_.empty()) {
        // The old file would be read as this request's answer.
        std::error_code ec;
        const fs::file_status st = fs::symlink_status(path_, ec);
        // symlink_status looks at a link itself rather than its target; a folder is never removed,
        // and a failed removal is added to the earlier error.
        if (fs::exists(st) && !fs::is_directory(st) && !fs::remove(path_, ec) && ec) {
            result_.error += "; the old file could not be removed: " + ec.message();
        }
    }
    return false;
}

}  // namespace kalmar1::dump
