#pragma once

#include <cstdint>

namespace kalmar1::platform {

// A calendar reading, as the clock of the machine gives it.
struct DateTime {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
};

// The one time facility of the program: local time for file names and result lines, UTC with
// milliseconds for trace stamps, a monotonic clock for waits, and the time scale.
//
// The time scale lets tests run every duration shortened: KALMAR1_TIME_SCALE=0.01 makes a
// 3000 ms wait last 30 ms. It is read once, when the clock is built.
class Clock {
public:
    Clock();
    virtual ~Clock() = default;

    virtual DateTime localNow() const;
    virtual DateTime utcNow() const;
    std::int64_t monotonicMs() const;

    double timeScale() const { return scale_; }
    void setTimeScale(double scale) { scale_ = scale > 0 ? scale : 1.0; }
    // A duration of the rules in real milliseconds; never below 1 for a positive duration.
    std::int64_t scaled(std::int64_t ms) const;

private:
    double scale_ = 1.0;
};

}  // namespace kalmar1::platform
