/*
 * Implements the register lock as an exclusive flock on a lock file inside a checked folder. The
 * constructor derives the file name once from the environment. InitKalmar1DataMutex and tryOnce
 * both open the folder (openFolder) and then the file (openFile, which may create or replace it
 * through makeFile), keeping the two descriptors in dirFd_ and fd_ for later calls.
 * AcquireKalmar1DataMutex repeats non-blocking tryOnce calls between event-pump waits until the
 * lock is taken, a refusal occurs, the pump aborts or the attempts run out. Failures record their
 * reason in error_ through refuse and close the descriptors, so a later call starts again from the
 * folder.
 */
#include "platform/linux/FileDataMutex.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/Clock.h"
#include "platform/EventPump.h"
#include "platform/LockName.h"
#include "platform/MessageSink.h"

namespace kalmar1::platform {

namespace {

// Between two non-blocking tries the pump services events for this long (rules' ms).
constexpr std::int64_t kSliceMs = 10;
// A file replaced or removed between our open and our lock is opened again a few times.
constexpr int kOpenRounds = 4;

std::string Cause(int e) {
    return std::strerror(e);
}

// Gives "user <uid>" and, when the password database knows the uid, its login name in parentheses;
// a failed lookup, or one needing more than the 4096-byte buffer, just leaves the name out.
std::string UserText(uid_t uid) {
    std::string text = "user " + std::to_string(uid);
    std::vector<char> buf(4096);
    passwd pw{};
    passwd* found = nullptr;
    if (getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr) {
        text += std::string(" (") + found->pw_name + ")";
    }
    return text;
}

// True when the account's primary group is `group` or getgrouplist lists it among its groups; a
// uid the password database does not know is never a member.
bool IsMember(uid_t uid, gid_t group) {
    std::vector<char> buf(4096);
    passwd pw{};
    passwd* found = nullptr;
    if (getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) != 0 || found == nullptr) {
        return false;
    }
    if (found->pw_gid == group) return true;
    // When the vector is too small, getgrouplist returns -1 and stores the needed count in
    // `count`, so the next round resizes to that count; after four rounds without success the
    // answer is false.
    int count = 32;
    std::vector<gid_t> groups;
    for (int round = 0; round < 4; ++round) {
        groups.resize(static_cast<std::size_t>(count));
        if (getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) >= 0) {
            groups.resize(static_cast<std::size_t>(count));
            for (gid_t g : groups) {
                if (g == group) return true;
            }
            return false;
        }
    }
    return false;
}

// Keeps the permission, set-id and sticky bits as four octal digits, e.g. a folder mode of 040770
// gives "0770".
std::string Mode(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

}  // namespace

// An unset or empty KALMAR1_MUTEX_NAME falls back to kDefaultLockName. When LockNameFromSetting
// rejects the setting, fileName_ stays empty and nameError_ keeps the reason, which every later
// init or try reports without touching the file system.
FileDataMutex::FileDataMutex(EventPump& pump, std::string sharedFolder)
    : pump_(pump), sharedFolder_(std::move(sharedFolder)) {
    const char* env = std::getenv("KALMAR1_MUTEX_NAME");
    const std::string setting = (env != nullptr && *env != '\0') ? env : kDefaultLockName;
    std::string name;
    if (LockNameFromSetting(setting, name, nameError_)) {
        fileName_ = name + ".lock";
    } else {
        nameError_ = "KALMAR1_MUTEX_NAME: " + nameError_;
    }
}

FileDataMutex::~FileDataMutex() {
    closeAll();  // closing the only descriptor drops a lock still held
}

// Setting both descriptors to -1 makes tryOnce and InitKalmar1DataMutex open the folder and the
// file again on their next call.
void FileDataMutex::closeAll() {
    if (fd_ >= 0) ::close(fd_);
    if (dirFd_ >= 0) ::close(dirFd_);
    fd_ = dirFd_ = -1;
}

// Returns false so a caller can record the reason and fail in one expression, as
// InitKalmar1DataMutex does with `|| refuse(...)`.
bool FileDataMutex::refuse(const std::string& why) {
    error_ = why;
    return false;
}

// This user and root are always trusted; anyone else is trusted only in the shared folder, and
// only when that folder is group-writable and the uid belongs to its group.
bool FileDataMutex::trustedOwner(uid_t uid) const {
    if (uid == geteuid() || uid == 0) return true;
    // Only a member could have made a file in a folder that only root and the group may write.
    return shared_ && groupMayWrite_ && IsMember(uid, folderGroup_);
}

bool FileDataMutex::openFolder() {
    closeAll();
    struct stat st {};
    // Any lstat result but ENOENT, such as EACCES, still counts as the shared folder existing, so
    // the open below reports the problem instead of quietly switching to a private folder.
    shared_ = lstat(sharedFolder_.c_str(), &st) == 0 || errno != ENOENT;
    if (shared_) {
        folder_ = sharedFolder_;
    } else {
        const char* xdg = std::getenv("XDG_RUNTIME_DIR");
        const char* tmp = std::getenv("TMPDIR");
        // Each variable is used only when it holds an absolute path; e.g. uid 1000 with neither
        // set gives /tmp/kalmar1-1000.
        if (xdg != nullptr && xdg[0] == '/') {
            folder_ = std::string(xdg) + "/kalmar1";
        } else {
            folder_ = std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/kalmar1-" +
                      std::to_string(geteuid());
        }
        ::mkdir(folder_.c_str(), 0700);  // an existing one is checked below like a new one
    }
    path_ = folder_ + "/" + fileName_;
    const std::string what = "the register lock folder " + folder_;

    // O_DIRECTORY with O_NOFOLLOW makes a link or a non-folder fail with ELOOP or ENOTDIR. Every
    // later file operation goes through dirFd_, so the folder checked here is the one that is
    // used.
    dirFd_ = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dirFd_ < 0) {
        const int e = errno;
        if (e == ELOOP || e == ENOTDIR) {
            return refuse(what + " is not a folder but a link or a file: refused");
        }
        if (e == EACCES && shared_) {
            return refuse(what + " cannot be opened: " + Cause(e) +
                          "; the user must belong to the group that owns it");
        }
        return refuse(what + " cannot be opened: " + Cause(e));
    }
    if (fstat(dirFd_, &st) != 0) {
        const int e = errno;
        closeAll();
        return refuse(what + " cannot be checked: " + Cause(e));
    }
    // The shared folder must be owned by root or this user and may be group-writable but not
    // world-writable; a private folder must be this user's with no group or other bits (mask 077),
    // so e.g. mode 0750 is refused there.
    const bool ownerOk =
        shared_ ? (st.st_uid == 0 || st.st_uid == geteuid()) : st.st_uid == geteuid();
    const mode_t strangers = shared_ ? S_IWOTH : 077;
    if (!ownerOk || (st.st_mode & strangers) != 0) {
        closeAll();
        return refuse(what + " belongs to " + UserText(st.st_uid) + " with mode " +
                      Mode(st.st_mode) +
                      (shared_ ? ": only root or this user may own it, and others may not write "
                                 "to it: refused"
                               : ": it must be this user's alone (mode 0700): refused"));
    }
    // Kept for trustedOwner, which accepts files of group members only when the group may write
    // here.
    folderGroup_ = st.st_gid;
    groupMayWrite_ = (st.st_mode & S_IWGRP) != 0;
    return true;
}

// Creates the file under a temporary name unique per process and call, sets its mode, then gives
// it the real name: linkat when the name should be new, so an existing file makes it fail with
// EEXIST, or renameat when replacing, which puts the new file under the name in one step. Returns
// the descriptor, or -1 with errno from the failing step.
int FileDataMutex::makeFile(bool replacing) {
    const mode_t mode = shared_ ? 0660 : 0600;
    const std::string tmp =
        "." + fileName_ + "." + std::to_string(getpid()) + "." + std::to_string(++tmpCounter_);
    const int fd =
        openat(dirFd_, tmp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return -1;
    // The mode is set before the file gets its name, so nobody ever sees it narrower than this
    // (the umask may have narrowed it).
    int done = fchmod(fd, mode);
    if (done == 0) {
        done = replacing ? renameat(dirFd_, tmp.c_str(), dirFd_, fileName_.c_str())
                         : linkat(dirFd_, tmp.c_str(), dirFd_, fileName_.c_str(), 0);
    }
    // errno is saved before unlinkat and close can overwrite it, so the caller sees the cause of
    // the failed step.
    const int e = errno;
    // After a link the temporary name is a second name for the same file and is removed; after a
    // rename it no longer exists; after a failure the unnamed file is removed.
    if (done != 0 || !replacing) unlinkat(dirFd_, tmp.c_str(), 0);
    if (done != 0) {
        ::close(fd);
        errno = e;
        return -1;
    }
    return fd;
}

// Returns a read-only descriptor to the checked lock file, or -1 after refuse. Only an EEXIST from
// makeFile, meaning another process made the file first, goes round the loop again; every other
// outcome returns.
int FileDataMutex::openFile() {
    const std::string what = "the register lock " + path_;
    const std::string remedy = ": refused; the register cannot be used until it is removed";
    for (int round = 0; round < kOpenRounds; ++round) {
        // Reading is enough for flock; O_NONBLOCK so that a pipe under the name cannot block.
        int fd = openat(dirFd_, fileName_.c_str(),
                        O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (fd < 0) {
            const int e = errno;
            if (e == ENOENT) {
                fd = makeFile(false);
                if (fd >= 0) return fd;
                if (errno == EEXIST) continue;  // another driver made it just now
                const int made = errno;
                refuse(what + " cannot be made: " + Cause(made));
                return -1;
            }
            if (e == ELOOP) {
                refuse(what + " is a symbolic link" + remedy);
                return -1;
            }
            struct stat st {};
            // EACCES while lstat still sees the name means the file exists but this user may not
            // read it.
            if (e == EACCES && fstatat(dirFd_, fileName_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
                if (!trustedOwner(st.st_uid)) {
                    refuse(what + " belongs to " + UserText(st.st_uid) +
                           ", who may not use the register" + remedy);
                    return -1;
                }
                // A leftover of a legitimate user that we may not read: nobody can be holding
                // it, since every driver that opens the file first makes it readable to all.
                fd = makeFile(true);
                if (fd >= 0) return fd;
                const int replaced = errno;
                refuse(what + " cannot be read (" + Cause(e) +
                       ") nor replaced: " + Cause(replaced));
                return -1;
            }
            refuse(what + " cannot be opened: " + Cause(e));
            return -1;
        }
        struct stat st {};
        if (fstat(fd, &st) != 0) {
            const int e = errno;
            ::close(fd);
            refuse(what + " cannot be checked: " + Cause(e));
            return -1;
        }
        if (!S_ISREG(st.st_mode)) {
            ::close(fd);
            refuse(what + " is not a regular file" + remedy);
            return -1;
        }
        if (!trustedOwner(st.st_uid)) {
            ::close(fd);
            refuse(what + " belongs to " + UserText(st.st_uid) + ", who may not use the register" +
                   remedy);
            return -1;
        }
        const mode_t wanted = shared_ ? 0660 : 0600;
        // Only the owner or root may change the mode, so other users skip this; a failed fchmod
        // does not stop the lock from being used.
        if ((st.st_mode & 07777) != wanted && (st.st_uid == geteuid() || geteuid() == 0)) {
            fchmod(fd, wanted);
        }
        return fd;
    }
    refuse(what + " keeps being replaced by another process");
    return -1;
}

// Compares device and inode of the held descriptor with what the path names now, without following
// a link; a removed name, where lstat fails, also counts as no longer in place.
bool FileDataMutex::stillInPlace() const {
    struct stat held {
    }, named{};
    return fstat(fd_, &held) == 0 && lstat(path_.c_str(), &named) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

// One non-blocking attempt: opens folder and file if they are not open yet, then tries the lock.
// Busy covers another holder, an interrupted call and a locked file no longer under the name;
// Failed means a refusal with error_ set.
FileDataMutex::Try FileDataMutex::tryOnce() {
    if (fileName_.empty()) {
        refuse(nameError_);
        return Try::Failed;
    }
    if (dirFd_ < 0 && !openFolder()) return Try::Failed;
    if (fd_ < 0 && (fd_ = openFile()) < 0) {
        closeAll();
        return Try::Failed;
    }
    // A descriptor that already holds the lock gets it again at once, which is why a repeated
    // acquisition answers true.
    if (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        const int e = errno;
        if (e == EWOULDBLOCK || e == EINTR) return Try::Busy;
        refuse("the register lock " + path_ + " cannot be locked: " + Cause(e));
        closeAll();
        return Try::Failed;
    }
    if (!stillInPlace()) {
        // Replaced or removed under us: the name now leads elsewhere, and whoever opens it
        // meets a different lock. Start over from the folder.
        flock(fd_, LOCK_UN);
        closeAll();
        return Try::Busy;
    }
    return Try::Obtained;
}

// Runs the same opening steps as tryOnce without locking; error_ is cleared first so an old reason
// is not reported after success. The descriptors stay open for the next acquisition.
bool FileDataMutex::InitKalmar1DataMutex() {
    error_.clear();
    // Without a file name the result is false with nameError_ as the reason and no file system
    // access.
    bool ok = !fileName_.empty() || refuse(nameError_);
    if (ok && dirFd_ < 0) ok = openFolder();
    if (ok && fd_ < 0 && (fd_ = openFile()) < 0) {
        closeAll();
        ok = false;
    }
    if (!ok) StderrMessageSink::line("mutex", error_);
    return ok;
}

// Each outer attempt is a window of clock.scaled(1000) milliseconds; e.g. with toutInSec 3 it
// gives up when the third window ends with the lock still busy. Between tries waitUntil is given a
// predicate that is never true, so it only services events for kSliceMs.
bool FileDataMutex::AcquireKalmar1DataMutex(int toutInSec) {
    error_.clear();
    if (toutInSec < 1) return false;
    const Clock& clock = pump_.clock();
    for (int attempt = 1;; ++attempt) {
        const auto end = clock.monotonicMs() + clock.scaled(1000);
        for (;;) {
            switch (tryOnce()) {
                case Try::Obtained:
                    return true;
                case Try::Failed:
                    return false;
                case Try::Busy:
                    break;
            }
            // Checked after every busy try, so an aborted pump ends the wait within about one
            // slice.
            if (pump_.aborted()) return false;
            if (clock.monotonicMs() >= end) break;
            pump_.waitUntil([] { return false; }, kSliceMs);
        }
        if (attempt >= toutInSec) return false;
        // Pending events are handed to the pump before the next one-second window starts.
        pump_.processPending();
    }
}

// Unlocking a descriptor that does not hold the lock changes nothing; fd_ stays open so the next
// acquisition needs no reopen.
void FileDataMutex::ReleaseKalmar1DataMutex() {
    if (fd_ >= 0) flock(fd_, LOCK_UN);
}

}  // namespace kalmar1::platform
