#include "platform/linux/SharedDataMutex.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/Clock.h"
#include "platform/EventPump.h"
#include "platform/MessageSink.h"

namespace kalmar1::platform {

// The layout of the shared memory. `magic` is written last, under the set-up lock, so a
// process that died half-way through the set-up leaves it unset and the next one starts over.
struct Shared {
    std::uint32_t magic;
    std::uint32_t reserved;
    pthread_mutex_t mutex;
};

namespace {

constexpr std::uint32_t kMagic = 0x4B314D31;  // "K1M1"
// Between two non-blocking tries the pump services events for this long (rules' ms).
constexpr std::int64_t kSliceMs = 10;
constexpr std::int64_t kSetUpWaitMs = 2000;

bool initMutex(pthread_mutex_t* m) {
    pthread_mutexattr_t attr;
    if (pthread_mutexattr_init(&attr) != 0) return false;
    bool ok = pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED) == 0 &&
              pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST) == 0 &&
              // Error checking makes an unlock by a non-owner a harmless EPERM instead of
              // freeing a lock another process holds.
              pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ERRORCHECK) == 0 &&
              pthread_mutex_init(m, &attr) == 0;
    pthread_mutexattr_destroy(&attr);
    return ok;
}

}  // namespace

SharedDataMutex::SharedDataMutex(EventPump& pump) : pump_(pump) {
    const char* env = std::getenv("KALMAR1_MUTEX_NAME");
    name_ = (env != nullptr && *env != '\0') ? env : "Kalmar1DataMutex";
    if (name_.front() != '/') name_.insert(name_.begin(), '/');
}

SharedDataMutex::~SharedDataMutex() {
    // A robust mutex left locked in memory this process no longer maps could never be seen
    // as abandoned; the unlock is a no-op when this thread does not hold it.
    ReleaseKalmar1DataMutex();
    close();
}

void SharedDataMutex::close() {
    if (shared_ != nullptr) munmap(shared_, sizeof(Shared));
    shared_ = nullptr;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool SharedDataMutex::lockSetUp(int fd) {
    const Clock& clock = pump_.clock();
    const auto end = clock.monotonicMs() + clock.scaled(kSetUpWaitMs);
    while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK || pump_.aborted() || clock.monotonicMs() >= end) return false;
        pump_.waitUntil([] { return false; }, 1);
    }
    return true;
}

bool SharedDataMutex::InitKalmar1DataMutex() {
    close();
    error_.clear();
    const int fd = shm_open(name_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int e = errno;
        return refuse("cannot be opened: " + std::string(std::strerror(e)));
    }
    // Another local user who made the object first could hold the lock for ever, or let every
    // process in; such an object is never adopted.
    struct stat owner {};
    if (fstat(fd, &owner) != 0) {
        const int e = errno;
        ::close(fd);
        return refuse("cannot be checked: " + std::string(std::strerror(e)));
    }
    if (owner.st_uid != geteuid()) {
        ::close(fd);
        return refuse("belongs to user " + std::to_string(owner.st_uid) + ", not to this user (" +
                      std::to_string(geteuid()) +
                      "): refused; the register cannot be used until /dev/shm" + name_ +
                      " is removed");
    }
    if ((owner.st_mode & 077) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(owner.st_mode & 07777));
        ::close(fd);
        return refuse(std::string("is open to other users (mode ") + mode +
                      "): refused; the register cannot be used until /dev/shm" + name_ +
                      " is removed");
    }

    // Two processes starting together must not both set the mutex up: the first to take this
    // lock does it, the other finds it done. The kernel drops the lock of a process that dies.
    if (!lockSetUp(fd)) {
        ::close(fd);
        return refuse("is being set up by another process that does not finish");
    }

    struct stat st {};
    void* mem = MAP_FAILED;
    if (fstat(fd, &st) == 0 &&
        (st.st_size >= static_cast<off_t>(sizeof(Shared)) || ftruncate(fd, sizeof(Shared)) == 0)) {
        mem = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    }
    bool ok = mem != MAP_FAILED;
    if (ok) {
        auto* shared = static_cast<Shared*>(mem);
        if (shared->magic != kMagic) {
            ok = initMutex(&shared->mutex);
            if (ok) shared->magic = kMagic;
        }
        if (ok) {
            shared_ = shared;
        } else {
            munmap(mem, sizeof(Shared));
        }
    }
    flock(fd, LOCK_UN);
    if (!ok) {
        ::close(fd);
        return refuse("cannot be set up");
    }
    fd_ = fd;
    return true;
}

bool SharedDataMutex::refuse(const std::string& why) {
    error_ = "the shared data mutex " + name_ + " " + why;
    StderrMessageSink::line("mutex", error_);
    return false;
}

SharedDataMutex::Try SharedDataMutex::tryOnce() {
    if (shared_ == nullptr) return Try::Failed;
    switch (pthread_mutex_trylock(&shared_->mutex)) {
        case 0:
        case EDEADLK:  // this thread holds it already
            return Try::Obtained;
        case EOWNERDEAD:
            pthread_mutex_consistent(&shared_->mutex);
            pthread_mutex_unlock(&shared_->mutex);
            return Try::Abandoned;
        case EBUSY:
            return Try::Busy;
        case ENOTRECOVERABLE:
            // Left so by a process that took an abandoned mutex and let go of it without
            // making it consistent. Destroying and setting it up again is the only remedy;
            // under the set-up lock, and only if it is still unusable.
            if (flock(fd_, LOCK_EX | LOCK_NB) == 0) {
                if (pthread_mutex_trylock(&shared_->mutex) == ENOTRECOVERABLE) {
                    pthread_mutex_destroy(&shared_->mutex);
                    initMutex(&shared_->mutex);
                } else {
                    pthread_mutex_unlock(&shared_->mutex);
                }
                flock(fd_, LOCK_UN);
            }
            return Try::Busy;
        default:
            return Try::Failed;
    }
}

bool SharedDataMutex::AcquireKalmar1DataMutex(int toutInSec) {
    if (toutInSec < 1 || shared_ == nullptr) return false;
    const Clock& clock = pump_.clock();
    for (int attempt = 1;; ++attempt) {
        const auto end = clock.monotonicMs() + clock.scaled(1000);
        for (;;) {
            switch (tryOnce()) {
                case Try::Obtained:
                    return true;
                case Try::Abandoned:
                case Try::Failed:
                    return false;
                case Try::Busy:
                    break;
            }
            if (pump_.aborted()) return false;
            if (clock.monotonicMs() >= end) break;
            pump_.waitUntil([] { return false; }, kSliceMs);
        }
        if (attempt >= toutInSec) return false;
        pump_.processPending();
    }
}

void SharedDataMutex::ReleaseKalmar1DataMutex() {
    if (shared_ != nullptr) pthread_mutex_unlock(&shared_->mutex);
}

}  // namespace kalmar1::platform
