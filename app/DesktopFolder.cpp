/*
 * Decides whether a desktop user gets a program folder of their own, and prepares that folder from
 * the package's default files.
 */
#include "app/DesktopFolder.h"

#include <pwd.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#ifndef KALMAR1_DEFAULTS_DIR
#define KALMAR1_DEFAULTS_DIR "/usr/share/kalmar1"
#endif

namespace kalmar1::app {

std::string DefaultsDir() {
    return KALMAR1_DEFAULTS_DIR;
}

bool UsesDesktopProgramDir(bool programDirGiven, const std::string& defaultDir,
                           const std::string& stateDir, const std::string& userName) {
    // All three conditions must hold: no --program-dir or --till, a default that resolved to the
    // state folder (an installed binary), and a user other than the service user. An unknown user,
    // whose name is empty, also qualifies.
    return !programDirGiven && defaultDir == stateDir && userName != kServiceUser;
}

std::string PrepareDesktopProgramDir(const std::string& base, const std::string& defaultsDir,
                                     std::string& error) {
    const QString dir = QString::fromStdString(base) + "/kalmar1";
    // mkpath succeeds on an existing folder too, and the permissions are set every time, so an
    // existing folder is narrowed back to its owner.
    if (!QDir().mkpath(dir) ||
        !QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
        error = "the program folder " + dir.toStdString() + " cannot be made";
        return {};
    }
    for (const char* name : {"KMCHKSCO.TXT", "KMVALIVA.txt"}) {
        const QString target = dir + "/" + name;
        const QString source = QString::fromStdString(defaultsDir) + "/" + name;
        // The shipped file is read-only to the user; the copy must be the user's to change.
        if (!QFile::exists(target) && QFile::copy(source, target)) {
            QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
        }
    }
    return dir.toStdString();
}

std::string UserDataDir() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdString();
}

std::string UserName() {
    // The name is looked up for the effective user; with no password entry it is empty.
    const passwd* pw = ::getpwuid(::geteuid());
    return pw != nullptr ? pw->pw_name : std::string();
}

}  // namespace kalmar1::app
