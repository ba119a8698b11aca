/*
 * Records, for each settings path, the bytes last read or written there, and writes a file only
 * while it still matches that record. A recorded "missing" matches a file that is still missing or
 * unreadable.
 */
#include "app/SettingsFileGuard.h"

#include "app/RequestFiles.h"

namespace kalmar1::app {

std::optional<std::string> ReadSettingsFile(const std::string& path) {
    bool ok = false;
    std::string content = ReadWholeFile(path, &ok);
    if (!ok) return std::nullopt;
    return content;
}

void SettingsFileGuard::seen(const std::string& path, std::optional<std::string> content) {
    seen_[path] = std::move(content);
}

SettingsFileGuard::Outcome SettingsFileGuard::write(const std::string& path,
                                                    const std::string& content) {
    const auto last = seen_.find(path);
    // A path never recorded skips this check and is written as is.
    if (last != seen_.end() && ReadSettingsFile(path) != last->second) {
        return Outcome::ChangedOnDisk;
    }
    if (!WriteWholeFile(path, content)) return Outcome::Failed;
    seen_[path] = content;
    return Outcome::Written;
}

}  // namespace kalmar1::app
