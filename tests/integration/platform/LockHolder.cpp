// A second process for the lock tests. "mutex" takes the data mutex (name from
// KALMAR1_MUTEX_NAME), "instance DIR" takes the instance lock of DIR. It prints one line
// ("held" or "busy"), keeps the lock until its standard input closes, then lets it go.
#include <unistd.h>

#include <QCoreApplication>
#include <cstdio>
#include <cstring>

#include "platform/Clock.h"
#include "platform/EventPump.h"
#include "platform/InstanceLock.h"
#include "platform/linux/SharedDataMutex.h"

using namespace kalmar1::platform;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Clock clock;
    EventPump pump(clock);
    SharedDataMutex mutex(pump);
    InstanceLock instance;
    bool held = false;
    if (argc == 2 && std::strcmp(argv[1], "mutex") == 0) {
        held = mutex.InitKalmar1DataMutex() && mutex.AcquireKalmar1DataMutex(30);
    } else if (argc == 3 && std::strcmp(argv[1], "instance") == 0) {
        held = instance.tryLock(argv[2]) == InstanceLock::Result::Acquired;
    } else {
        std::fprintf(stderr, "usage: %s mutex | instance DIR\n", argv[0]);
        return 2;
    }
    std::printf("%s\n", held ? "held" : "busy");
    std::fflush(stdout);
    char c;
    while (read(0, &c, 1) > 0) {
    }
    mutex.ReleaseKalmar1DataMutex();
    return held ? 0 : 1;
}
