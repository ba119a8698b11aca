#pragma once

#include <string>
#include <string_view>

#include "platform/SafeFiles.h"

namespace kalmar1::conversion {

// The conversion's work files (the command copy, the key-sequence translation) are written
// again by every request, and nothing reads them after a power cut: they are replaced whole
// but not flushed to the disk, which would cost the request two disk flushes before its first
// command.
inline platform::FileResult WriteWorkFile(const std::string& path, std::string_view content) {
    platform::WriteOptions options;
    options.durable = false;
    return platform::ReplaceFile(path, content, options);
}

}  // namespace kalmar1::conversion
