/*
 * Runs EventPump::waitUntil under a real Qt event loop, where single-shot timers firing during the
 * wait set a flag or raise an abort, and checks the three ways a wait ends. A last test checks how
 * Clock::scaled rounds durations.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include "platform/Clock.h"
#include "platform/EventPump.h"

namespace kalmar1::platform {
namespace {

class EventPumpTest : public ::testing::Test {
protected:
    // argc and argv are static because QCoreApplication keeps using them for its lifetime; the
    // instance check lets all suites in one process share a single application.
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "platform_test";
        static char* argv[] = {name, nullptr};
        if (QCoreApplication::instance() == nullptr) new QCoreApplication(argc, argv);
    }
    Clock clock;
    EventPump pump{clock};
};

TEST_F(EventPumpTest, EndsWhenAHandlerMakesTheConditionTrue) {
    bool flag = false;
    QTimer::singleShot(20, [&] { flag = true; });
    const auto start = clock.monotonicMs();
    EXPECT_TRUE(pump.waitUntil([&] { return flag; }, 10000));
    // A 10000 ms limit against a 5000 ms bound shows that the wait ended on the flag, not on its
    // timeout.
    EXPECT_LT(clock.monotonicMs() - start, 5000);
}

TEST_F(EventPumpTest, TimesOutWithTheConditionFalse) {
    EXPECT_FALSE(pump.waitUntil([] { return false; }, 30));
}

TEST_F(EventPumpTest, AbortEndsAWaitAndLaterWaits) {
    QTimer::singleShot(10, [&] { pump.raiseAbort(); });
    EXPECT_FALSE(pump.waitUntil([] { return false; }, 10000));
    EXPECT_TRUE(pump.aborted());
    EXPECT_FALSE(pump.waitUntil([] { return false; }, 10000));
    pump.clearAbort();
}

TEST(ClockTest, ScaledDurations) {
    Clock c;
    c.setTimeScale(0.01);
    EXPECT_EQ(c.scaled(3000), 30);
    // 10 × 0.01 is 0.1, yet the expected result is 1, while 0 stays 0.
    EXPECT_EQ(c.scaled(10), 1);
    EXPECT_EQ(c.scaled(0), 0);
    c.setTimeScale(1);
    EXPECT_EQ(c.scaled(1500), 1500);
}

}  // namespace
}  // namespace kalmar1::platform
