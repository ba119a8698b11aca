/*
 * Reads registry values from an INI-style text store in the user's configuration folder.
 * QueryRegistryValue accepts only the current-user root and a well-formed key path, reads the
 * store with ReadRegularFile under a 1 MiB limit and lets LookupStoreValue scan it section by
 * section. GetCustomDataDir builds on that to return an existing data folder.
 */
#include <sys/stat.h>

#include <cstdlib>

#include "platform/Registry.h"
#include "platform/SafeFiles.h"

namespace kalmar1::platform {

namespace {

std::string trimmed(const std::string& s) {
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    const auto e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

// Case-insensitive for ASCII letters only; every other byte, including UTF-8, must match exactly.
bool sameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

bool startsWithNoCase(const std::string& s, const std::string& prefix) {
    return s.size() >= prefix.size() && sameName(s.substr(0, prefix.size()), prefix);
}

std::string unquoted(const std::string& s) {
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"') return s.substr(1, s.size() - 2);
    return s;
}

// The text of one value as the registry would give it; false for a value that cannot be read
// (a 32-bit value with bad digits).
bool valueText(const std::string& raw, std::string& out) {
    // E.g. "dword:0000001f" gives "31"; no digits, more than eight or a non-hex one make the value
    // unreadable.
    if (startsWithNoCase(raw, "dword:")) {
        const std::string digits = raw.substr(6);
        if (digits.empty() || digits.size() > 8 ||
            digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
            return false;
        }
        out = std::to_string(std::strtoul(digits.c_str(), nullptr, 16));
        return true;
    }
    // Binary values are found but read as empty text.
    if (startsWithNoCase(raw, "hex:") || startsWithNoCase(raw, "hex(")) {
        out.clear();
        return true;
    }
    out = unquoted(raw);
    return true;
}

bool isFolder(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// A key path may not start or end with a backslash nor contain an empty segment; the empty path
// passes.
bool IsValidKeyPath(const std::string& keyPath) {
    if (!keyPath.empty() && (keyPath.front() == '\\' || keyPath.back() == '\\')) return false;
    return keyPath.find("\\\\") == std::string::npos;
}

bool LookupStoreValue(const std::string& storeText, const std::string& keyPath,
                      const std::string& valueName, std::string& value) {
    std::string text = storeText;
    // A leading UTF-8 byte order mark is dropped so the first line can still be a section header.
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
    bool inKey = false;
    bool found = false;
    std::string result;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto end = text.find_first_of("\r\n", pos);
        const std::string line =
            trimmed(text.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
        pos = end == std::string::npos ? text.size() : end + 1;
        if (line.empty() || line.front() == ';' || line.front() == '#') continue;
        // A header decides whether the following lines belong to the key; text after the last ']'
        // is ignored, and a header without ']' leaves the key.
        if (line.front() == '[') {
            const auto close = line.rfind(']');
            inKey =
                close != std::string::npos && sameName(trimmed(line.substr(1, close - 1)), keyPath);
            continue;
        }
        const auto eq = line.find('=');
        if (!inKey || eq == std::string::npos) continue;
        if (!sameName(unquoted(trimmed(line.substr(0, eq))), valueName)) continue;
        // The last line of a value wins, as a later write would.
        std::string read;
        // Each matching line overwrites the outcome, so the last matching line decides both
        // whether the value is found and its text.
        found = valueText(trimmed(line.substr(eq + 1)), read);
        if (found) result = read;
    }
    if (found) value = result;
    return found;
}

// Uses $XDG_CONFIG_HOME when it is absolute, else $HOME/.config; returns empty when neither is
// usable, which makes QueryRegistryValue answer false.
std::string RegistryStorePath() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    std::string base;
    if (xdg != nullptr && *xdg == '/') {
        base = xdg;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        base = std::string(home) + "/.config";
    } else {
        return {};
    }
    return base + "/kalmar1/registry.ini";
}

bool QueryRegistryValue(std::uint32_t root, const std::string& keyPath,
                        const std::string& valueName, std::string& value) {
    if (!IsValidKeyPath(keyPath) || root != kCurrentUserRoot) return false;
    const std::string path = RegistryStorePath();
    if (path.empty()) return false;
    std::string text;
    if (!ReadRegularFile(path, text, 1024 * 1024)) return false;
    return LookupStoreValue(text, keyPath, valueName, value);
}

// One trailing backslash or slash is removed, e.g. "/data/" gives "/data"; the result is empty
// unless that names an existing folder.
std::string GetCustomDataDir() {
    std::string dir;
    if (!QueryRegistryValue(kCurrentUserRoot, kKalmarKeyPath, kCustomPathDataDirValue, dir) ||
        dir.empty()) {
        return {};
    }
    if (dir.back() == '\\' || dir.back() == '/') dir.pop_back();
    if (dir.empty() || !isFolder(dir + "/")) return {};
    return dir;
}

}  // namespace kalmar1::platform
