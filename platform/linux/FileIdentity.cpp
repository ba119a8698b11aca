/*
 * Identifies the entry at a path by device, inode, modification time in nanoseconds and size,
 * using lstat so a link describes itself; unexaminable paths give nothing.
 */
#include "platform/FileIdentity.h"

#include <sys/stat.h>

namespace kalmar1::platform {

std::optional<FileIdentity> IdentifyFile(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    FileIdentity id;
    id.device = static_cast<std::uint64_t>(st.st_dev);
    id.inode = static_cast<std::uint64_t>(st.st_ino);
    id.modifiedNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    id.size = static_cast<std::int64_t>(st.st_size);
    return id;
}

}  // namespace kalmar1::platform
