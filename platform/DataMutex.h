#pragma once

#include <memory>

namespace kalmar1::platform {

class EventPump;

// The lock that lets only one process of the machine talk to the register at a time. It is
// held while the connection to the register is open.
class DataMutex {
public:
    virtual ~DataMutex() = default;
    // Tries for about `toutInSec` seconds, in one-second waits that keep events serviced.
    // True when the lock is now held. An owner that ended without releasing it leaves the lock
    // abandoned: the first acquisition after that releases it and answers false.
    virtual bool acquire(int toutInSec) = 0;
    // Releases the lock; harmless when it is not held.
    virtual void release() = 0;
};

// Always free; for tests that run a single driver.
class NullDataMutex : public DataMutex {
public:
    bool acquire(int toutInSec) override { return toutInSec >= 1; }
    void release() override {}
};

// The system's lock shared by every driver process of the user, set up and ready. When it
// cannot be set up every acquisition answers false.
std::unique_ptr<DataMutex> CreateSystemDataMutex(EventPump& pump);

}  // namespace kalmar1::platform
