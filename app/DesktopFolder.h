#pragma once

#include <string>

namespace kalmar1::app {

// The name of the service's own user: the tills of the package run as this user.
inline constexpr const char* kServiceUser = "kalmar1";

// Whether the window takes a program folder of its user's own: an installed binary would use
// the service's state folder, where a desktop user who is not the service may not write and
// must not meddle with the service's tills. `defaultDir` is DefaultProgramDir's answer.
bool UsesDesktopProgramDir(bool programDirGiven, const std::string& defaultDir,
                           const std::string& stateDir, const std::string& userName);

// `base`/kalmar1 (base: the user's XDG data folder), made when missing (mode 0700) with the
// settings and VAT table a new till starts from, copied from `defaultsDir`; files already
// there are kept. Empty, with `error` set, when the folder cannot be made.
std::string PrepareDesktopProgramDir(const std::string& base, const std::string& defaultsDir,
                                     std::string& error);

// The package's folder of what a new till starts from (/usr/share/kalmar1).
std::string DefaultsDir();
// The XDG data folder of the user (~/.local/share) and the user's login name.
std::string UserDataDir();
std::string UserName();

}  // namespace kalmar1::app
