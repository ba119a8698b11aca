#include "platform/InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace kalmar1::platform {

InstanceLock::~InstanceLock() {
    unlock();
}

InstanceLock::Result InstanceLock::tryLock(const std::string& programDir) {
    unlock();
    // A lock on the folder's own open file description: no lock file to create, leave behind
    // or clean up. Close-on-exec so that a child process never inherits it.
    const int fd = open(programDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return Result::CannotOpen;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const bool busy = errno == EWOULDBLOCK;
        close(fd);
        return busy ? Result::HeldElsewhere : Result::CannotOpen;
    }
    fd_ = fd;
    return Result::Acquired;
}

void InstanceLock::unlock() {
    if (fd_ >= 0) close(fd_);  // closing the only descriptor drops the lock
    fd_ = -1;
}

}  // namespace kalmar1::platform
