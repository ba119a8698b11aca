#pragma once

#include <sys/types.h>

#include <string>

#include "platform/DataMutex.h"

namespace kalmar1::platform {

class EventPump;

// The folder the package makes for the register lock of every legitimate user: root and the
// members of its group may create files in it, nobody else may.
inline constexpr const char* kSharedLockFolder = "/run/kalmar1";

// The register lock: flock(2) on "<name>.lock". The kernel drops an flock when its holder
// ends, however it ends, so no abandoned state exists: the first acquisition after a crash
// succeeds.
//
// The file lies in the shared folder when that exists, where the service, desktop users of its
// group and root meet. Without it (the driver not installed) it lies in a folder of this user
// alone, $XDG_RUNTIME_DIR/kalmar1 or $TMPDIR/kalmar1-<uid>, where this user's drivers meet.
//
// Whoever can open the file can hold the lock for ever, so nothing is adopted blindly: the
// folder must be a real folder no stranger may write to; the file is opened without following
// a link, must be a regular file and must belong to this user, to root or, in the shared
// folder, to a member of the folder's group. Files made here are 0660 in the shared folder and
// 0600 in a private one, and a driver that opens one of another mode and may change it does so,
// so every legitimate user can read what the others leave. A leftover of a legitimate user that
// this user still cannot read is replaced by a fresh file rather than disabling the register.
// A holder checks that the name still leads to the file it locked, so a replaced or removed
// file never lets two holders in.
//
// The name is "Kalmar1DataMutex" unless KALMAR1_MUTEX_NAME names another (read once, at
// construction). The held flag belongs to the caller.
class FileDataMutex : public DataMutex {
public:
    // `sharedFolder` is for tests.
    explicit FileDataMutex(EventPump& pump, std::string sharedFolder = kSharedLockFolder);
    ~FileDataMutex() override;
    FileDataMutex(const FileDataMutex&) = delete;
    FileDataMutex& operator=(const FileDataMutex&) = delete;

    // Opens the lock file, making it when missing, without taking the lock. False when the
    // lock cannot be used; error() then says why (also on stderr). Acquisitions open it again
    // if needed, so removing the cause needs no restart.
    bool InitKalmar1DataMutex();

    // Waits for the lock for about `toutInSec` seconds, in one-second attempts made of short
    // non-blocking tries with event servicing between them. True when the lock is now held
    // (also when this object holds it already). Below 1: false at once. A lock that cannot be
    // used answers false at once with error() set. The abort of the pump ends it (false).
    bool AcquireKalmar1DataMutex(int toutInSec);

    // Releases the lock; harmless when this object does not hold it.
    void ReleaseKalmar1DataMutex();

    bool acquire(int toutInSec) override { return AcquireKalmar1DataMutex(toutInSec); }
    void release() override { ReleaseKalmar1DataMutex(); }
    std::string error() const override { return error_; }

    // The lock file's path once a folder is chosen, else empty.
    const std::string& path() const { return path_; }

private:
    enum class Try { Obtained, Busy, Failed };
    Try tryOnce();
    bool openFolder();
    int openFile();
    int makeFile(bool replacing);
    bool stillInPlace() const;
    bool trustedOwner(uid_t uid) const;
    void closeAll();
    bool refuse(const std::string& why);

    EventPump& pump_;
    const std::string sharedFolder_;
    std::string fileName_;  // "<name>.lock"; empty when the name was refused
    std::string nameError_;
    std::string folder_, path_;
    bool shared_ = false;
    gid_t folderGroup_ = 0;
    bool groupMayWrite_ = false;
    std::string error_;
    int dirFd_ = -1;
    int fd_ = -1;
    unsigned tmpCounter_ = 0;
};

}  // namespace kalmar1::platform
