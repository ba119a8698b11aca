#pragma once

#include <string>

namespace kalmar1::platform {

// Keeps a second driver with the same program folder from running. The lock is tied to the
// folder itself, creates no file, and is dropped by the system when the process ends however
// it ends; drivers with different program folders do not meet.
class InstanceLock {
public:
    InstanceLock() = default;
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    enum class Result { Acquired, HeldElsewhere, CannotOpen };
    // Takes the lock of `programDir` without waiting. HeldElsewhere: another process (or another
    // InstanceLock) has it. CannotOpen: the folder is missing or unreadable. Touches no file.
    Result tryLock(const std::string& programDir);
    void unlock();
    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

}  // namespace kalmar1::platform
