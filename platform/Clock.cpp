/*
 * Turns Qt's local and UTC readings into DateTime fields, counts monotonic milliseconds from one
 * shared timer, and scales rule durations by a factor that the constructor may take from
 * KALMAR1_TIME_SCALE.
 */
#include "platform/Clock.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <cmath>
#include <cstdlib>

namespace kalmar1::platform {

namespace {

DateTime fromQt(const QDateTime& t) {
    const QDate d = t.date();
    const QTime c = t.time();
    return DateTime{d.year(), d.month(), d.day(), c.hour(), c.minute(), c.second(), c.msec()};
}

const QElapsedTimer& monotonicBase() {
    // The timer starts on the first monotonicMs call, so readings count from then, not from
    // program start.
    static const QElapsedTimer base = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return base;
}

}  // namespace

Clock::Clock() {
    if (const char* env = std::getenv("KALMAR1_TIME_SCALE")) {
        char* end = nullptr;
        const double v = std::strtod(env, &end);
        // Text with no leading number, or a zero, negative or infinite value, leaves the scale at
        // 1.0.
        if (end != env && v > 0 && std::isfinite(v)) scale_ = v;
    }
}

DateTime Clock::localNow() const {
    return fromQt(QDateTime::currentDateTime());
}

DateTime Clock::utcNow() const {
    return fromQt(QDateTime::currentDateTimeUtc());
}

std::int64_t Clock::monotonicMs() const {
    return monotonicBase().elapsed();
}

std::int64_t Clock::scaled(std::int64_t ms) const {
    if (ms <= 0) return 0;
    const auto v = static_cast<std::int64_t>(std::llround(static_cast<double>(ms) * scale_));
    // With scale 0.01, 30 ms becomes 0.3, rounds to 0 and is raised to 1.
    return v < 1 ? 1 : v;
}

}  // namespace kalmar1::platform
