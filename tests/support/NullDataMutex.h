#pragma once

#include "platform/DataMutex.h"

namespace kalmar1::platform {

// Always free, for a single driver in the process.
class NullDataMutex : public DataMutex {
public:
    bool acquire(int toutInSec) override { return toutInSec >= 1; }
    void release() override {}
};

}  // namespace kalmar1::platform
