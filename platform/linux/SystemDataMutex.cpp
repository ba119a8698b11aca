/*
 * Returns a FileDataMutex as the system data mutex, with InitKalmar1DataMutex already called on
 * it.
 */
#include "platform/DataMutex.h"
#include "platform/linux/FileDataMutex.h"

namespace kalmar1::platform {

std::unique_ptr<DataMutex> CreateSystemDataMutex(EventPump& pump) {
    auto mutex = std::make_unique<FileDataMutex>(pump);
    mutex->InitKalmar1DataMutex();
    return mutex;
}

}  // namespace kalmar1::platform
