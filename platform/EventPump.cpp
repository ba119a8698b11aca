#include "platform/EventPump.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include "platform/Clock.h"

namespace kalmar1::platform {

bool EventPump::waitUntil(const std::function<bool()>& condition, std::int64_t timeoutMs) {
    if (condition()) return true;
    if (abort_) return false;
    auto* dispatcher = QAbstractEventDispatcher::instance();
    if (dispatcher == nullptr) return condition();

    // A single-shot timer wakes the dispatcher at the deadline, so the loop below blocks in
    // the dispatcher instead of spinning, and returns as soon as a handler makes the
    // condition true.
    const std::int64_t realMs = clock_.scaled(timeoutMs);
    QDeadlineTimer deadline(realMs);
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    wake.start(static_cast<int>(realMs > INT32_MAX ? INT32_MAX : realMs));
    while (!condition()) {
        if (abort_ || deadline.hasExpired()) break;
        dispatcher->processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents();
    }
    return condition();
}

void EventPump::pause(std::int64_t ms) {
    waitUntil([] { return false; }, ms);
}

void EventPump::processPending() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

}  // namespace kalmar1::platform
