#pragma once

#include <cstdint>
#include <string>

namespace kalmar1::platform {

// Read access to the per-user settings store that stands in for the registry. On Linux the
// store is an INI file, $XDG_CONFIG_HOME/kalmar1/registry.ini (~/.config when the variable is
// unset): one section per key path written with backslashes, one "Name=value" line per value.
// A string value is the text after "=" (blanks around it trimmed; put it in double quotes to
// keep blanks); "dword:" followed by one to eight hexadecimal digits is a 32-bit value; "hex:"
// or "hex(n):" is another type. Section and value names match without regard to case.
// Nothing in the program writes to the store.

// The current user's root, the only root the store has.
inline constexpr std::uint32_t kCurrentUserRoot = 0x80000001u;
inline constexpr char kKalmarKeyPath[] = "SOFTWARE\\Orn Engineering\\ORNKALMAR1";
inline constexpr char kCustomPathDataDirValue[] = "CustomPathDataDir";

// True when the path does not start or end with "\" and has no "\\" in it.
bool IsValidKeyPath(const std::string& keyPath);

// True when the key exists and its value could be read; `value` then holds it (string values
// as they are, 32-bit values as decimal text, other types as the empty text). On false
// `value` is left unchanged. An invalid key path is refused before the store is read.
bool QueryRegistryValue(std::uint32_t root, const std::string& keyPath,
                        const std::string& valueName, std::string& value);

// The custom data folder of the current user without one trailing "\" or "/", or the empty
// text when none is set or it names no existing folder.
std::string GetCustomDataDir();

// The file of the store for the current user; empty when neither XDG_CONFIG_HOME nor HOME is
// set.
std::string RegistryStorePath();

// The lookup on the text of a store file (pure), with the result rules of QueryRegistryValue.
bool LookupStoreValue(const std::string& storeText, const std::string& keyPath,
                      const std::string& valueName, std::string& value);

}  // namespace kalmar1::platform
