#pragma once

#include <memory>
#include <string>

namespace kalmar1::platform {

class EventPump;

// The lock that lets only one process of the machine talk to the register at a time. It is
// held while the connection to the register is open.
class DataMutex {
public:
    virtual ~DataMutex() = default;
    // Tries for about `toutInSec` seconds, in one-second waits that keep events serviced.
    // True when the lock is now held. An owner that ends, however it ends, lets it go.
    virtual bool acquire(int toutInSec) = 0;
    // Releases the lock; harmless when it is not held.
    virtual void release() = 0;
    // Why the last acquisition failed when the cause was not another holder (the lock cannot
    // be used at all); empty otherwise.
    virtual std::string error() const { return {}; }
};

// The system's lock shared by every driver process of the machine's legitimate users, set up and
// ready. When it cannot be used every acquisition answers false and says why.
std::unique_ptr<DataMutex> CreateSystemDataMutex(EventPump& pump);

}  // namespace kalmar1::platform
