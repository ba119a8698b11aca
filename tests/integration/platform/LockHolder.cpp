// A second process for the lock tests. "mutex FOLDER" takes the register lock with FOLDER as
// the shared lock folder (name from KALMAR1_MUTEX_NAME); "instance DIR" takes the instance
// lock of DIR. It prints one line ("held", "busy" or "refused: why"), keeps the lock until its
// standard input closes, then lets it go.
#include <unistd.h>

#include <QCoreApplication>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/Clock.h"
#include "platform/EventPump.h"
#include "platform/InstanceLock.h"
#include "platform/linux/FileDataMutex.h"

using namespace kalmar1::platform;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Clock clock;
    EventPump pump(clock);
    InstanceLock instance;
    std::string line;
    if (argc == 3 && std::strcmp(argv[1], "mutex") == 0) {
        FileDataMutex mutex(pump, argv[2]);
        if (mutex.AcquireKalmar1DataMutex(30)) {
            line = "held";
        } else {
            line = mutex.error().empty() ? "busy" : "refused: " + mutex.error();
        }
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
        char c;
        while (read(0, &c, 1) > 0) {
        }
        mutex.ReleaseKalmar1DataMutex();
    } else if (argc == 3 && std::strcmp(argv[1], "instance") == 0) {
        line = instance.tryLock(argv[2]) == InstanceLock::Result::Acquired ? "held" : "busy";
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
        char c;
        while (read(0, &c, 1) > 0) {
        }
    } else {
        std::fprintf(stderr, "usage: %s mutex FOLDER | instance DIR\n", argv[0]);
        return 2;
    }
    return line == "held" ? 0 : 1;
}
