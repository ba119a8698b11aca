#pragma once

#include <string>

namespace kalmar1::platform {

// The register lock's name when nothing else is asked for.
inline constexpr const char* kDefaultLockName = "Kalmar1DataMutex";

// The lock's name becomes a file name, so it must stay one: letters, digits, '.', '_' and '-',
// at most 64 of them, not starting with '.' (so never "." or ".."). One leading '/' is dropped,
// as names in the old "/name" form still arrive from existing settings and scripts.
// True with `name` set to the usable name; false with `error` saying what is wrong.
bool LockNameFromSetting(const std::string& setting, std::string& name, std::string& error);

}  // namespace kalmar1::platform
