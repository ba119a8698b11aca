#pragma once

// What tells one file from another that later takes its name: a request signal that the host
// removes and writes again is a new request, even when its content is the same.

#include <cstdint>
#include <optional>
#include <string>

namespace kalmar1::platform {

// The change time is left out on purpose: a backup or a permission tool touches it without
// making the file another request.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t modifiedNs = 0;
    std::int64_t size = 0;

    bool operator==(const FileIdentity&) const = default;
};

// The identity of the file at `path` (a link is not followed); nothing when there is none.
std::optional<FileIdentity> IdentifyFile(const std::string& path);

}  // namespace kalmar1::platform
