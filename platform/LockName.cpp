/*
 * Checks a configured lock name and turns it into a usable file name, or says why the name is
 * refused.
 */
#include "platform/LockName.h"

namespace kalmar1::platform {

namespace {
constexpr std::size_t kMaxLength = 64;

bool Allowed(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
}
}  // namespace

bool LockNameFromSetting(const std::string& setting, std::string& name, std::string& error) {
    std::string candidate = setting;
    // Only one slash is dropped: "//x" keeps its second one, which then fails the character check.
    if (!candidate.empty() && candidate.front() == '/') candidate.erase(0, 1);
    const auto refuse = [&](const std::string& why) {
        // The message quotes the setting as given, before any slash was dropped.
        error = "the lock name \"" + setting + "\" " + why;
        return false;
    };
    // On every refusal `name` keeps whatever it held before.
    if (candidate.empty()) return refuse("is empty");
    if (candidate.size() > kMaxLength) {
        return refuse("is longer than " + std::to_string(kMaxLength) + " characters");
    }
    if (candidate.front() == '.') return refuse("starts with '.'");
    for (char c : candidate) {
        if (!Allowed(c)) {
            return refuse("may hold only letters, digits, '.', '_' and '-'");
        }
    }
    name = candidate;
    error.clear();
    return true;
}

}  // namespace kalmar1::platform
