#pragma once

#include "platform/Clock.h"

namespace kalmar1::platform {

// A clock that always tells the same time; for tests of stamps and file names.
class FixedClock : public Clock {
public:
    explicit FixedClock(DateTime local, DateTime utc) : local_(local), utc_(utc) {}
    DateTime localNow() const override { return local_; }
    DateTime utcNow() const override { return utc_; }
    void set(DateTime local, DateTime utc) {
        local_ = local;
        utc_ = utc;
    }

private:
    DateTime local_;
    DateTime utc_;
};

}  // namespace kalmar1::platform
