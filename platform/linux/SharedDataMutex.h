#pragma once

#include <string>

#include "platform/DataMutex.h"

namespace kalmar1::platform {

class EventPump;

// The data mutex shared by every driver process of the user: a process-shared robust pthread
// mutex in named POSIX shared memory. An owner that dies while holding it (even by SIGKILL)
// leaves it abandoned, which the next acquisition sees, as with a named system mutex.
//
// The name is "Kalmar1DataMutex" unless KALMAR1_MUTEX_NAME names another (read once, at
// construction), so that parallel tests do not contend. The shared memory is created with
// mode 0600: only processes of the same user share the lock. An object of that name made by
// another user, or open to group or others, is refused, never adopted: whoever made it could
// hold the lock for ever.
//
// The held flag belongs to the caller; this object keeps no record of holding.
class SharedDataMutex : public DataMutex {
public:
    explicit SharedDataMutex(EventPump& pump);
    ~SharedDataMutex() override;
    SharedDataMutex(const SharedDataMutex&) = delete;
    SharedDataMutex& operator=(const SharedDataMutex&) = delete;

    // Creates the shared mutex, or opens it when another process of this user made it. False
    // when the shared memory cannot be had or is refused; error() then says why (also on
    // stderr), and every acquisition answers false.
    bool InitKalmar1DataMutex();
    const std::string& error() const { return error_; }

    // Waits for the mutex for about `toutInSec` seconds, in one-second attempts made of short
    // non-blocking tries with event servicing between them. True when the mutex is now held
    // (also when this thread holds it already). Below 1: false at once. An abandoned mutex is
    // made consistent, released and answered false once. The abort of the pump ends it (false).
    bool AcquireKalmar1DataMutex(int toutInSec);

    // Releases the mutex; harmless (errors ignored) when this thread does not hold it.
    void ReleaseKalmar1DataMutex();

    bool acquire(int toutInSec) override { return AcquireKalmar1DataMutex(toutInSec); }
    void release() override { ReleaseKalmar1DataMutex(); }

    // The shared memory name in use, with its leading "/".
    const std::string& name() const { return name_; }

private:
    enum class Try { Obtained, Abandoned, Busy, Failed };
    Try tryOnce();
    bool lockSetUp(int fd);
    void close();
    bool refuse(const std::string& why);

    EventPump& pump_;
    std::string name_;
    std::string error_;
    int fd_ = -1;
    struct Shared* shared_ = nullptr;
};

}  // namespace kalmar1::platform
