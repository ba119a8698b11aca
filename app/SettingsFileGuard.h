#pragma once

#include <map>
#include <optional>
#include <string>

namespace kalmar1::app {

// The settings files as the driver last read or wrote them. A technician may edit a file while
// the driver runs; that file is then the truth, so the driver writes a settings file only while
// it still holds what the driver last saw there (a file that was missing must still be missing).
class SettingsFileGuard {
public:
    // What the driver found at `path`: its bytes, or nothing when there was no file.
    void seen(const std::string& path, std::optional<std::string> content);

    enum class Outcome { Written, ChangedOnDisk, Failed };
    // Writes `content` to `path` unless the file changed since it was last seen; a path never
    // seen is written. On Written the new bytes are what was last seen.
    Outcome write(const std::string& path, const std::string& content);

private:
    std::map<std::string, std::optional<std::string>> seen_;
};

// The file's bytes, or nothing when it is missing or unreadable.
std::optional<std::string> ReadSettingsFile(const std::string& path);

}  // namespace kalmar1::app
