// Which request the files of a channel belong to, as hosts really write them: a signal written
// in steps, touched or written again, a command file written late or anew.

#include <gtest/gtest.h>

#include "app/AcceptedRequest.h"
#include "app/RequestOwnership.h"

namespace kalmar1::app {
namespace {

using platform::FileIdentity;

const FileIdentity kStart{8, 100, 1000, 0};
const FileIdentity kStartWritten{8, 100, 1020, 1};  // the same file, its line written since
const FileIdentity kStartAgain{8, 200, 1500, 1};    // removed and written again
const FileIdentity kDati{8, 101, 900, 40};
const FileIdentity kDatiNew{8, 102, 1600, 42};

// A run's result stays with the request it served unless a new command file has appeared and the
// signal is also new or missing. Signal changes alone, or a late command file under the same
// signal, keep it with that request.
TEST(RequestOwnership, ResultGoesToTheRequestTheRunServed) {
    AcceptedRequest served;
    served.start = kStart;
    served.dati = kDati;
    struct Row {
        const char* name;
        // now holds the signal and command file identities seen at the moment of the check; either
        // may be absent.
        ChannelFilesSeen now;
        bool same;
    } rows[] = {
        {"nothing changed", {kStart, kDati}, true},
        {"signal written after it was accepted", {kStartWritten, kDati}, true},
        {"signal removed and written again, same command file", {kStartAgain, kDati}, true},
        {"signal gone for a moment", {std::nullopt, kDati}, true},
        {"command file gone", {kStartAgain, std::nullopt}, true},
        {"command file written late under the same signal", {kStartWritten, kDatiNew}, true},
        {"a new command file and a new signal: a new request", {kStartAgain, kDatiNew}, false},
        {"a new command file, its signal not yet written", {std::nullopt, kDatiNew}, false},
    };
    for (const Row& r : rows) EXPECT_EQ(StillTheServedRequest(served, r.now), r.same) << r.name;
}

TEST(RequestOwnership, SignalAfterAnEndIsToldApartFromANewRequest) {
    // A success leaves no command file behind and a failure leaves kDati. Both ended at 10000, on
    // the same millisecond scale as firstSeen and at.
    const EndedRequest success{std::nullopt, 10000};  // SR_DATI removed
    const EndedRequest failure{kDati, 10000};         // SR_DATI kept
    // Judging by the rows, w bounds how long after an end a signal can still be that request's
    // tail, and s is how long a signal must have been seen before it is judged at all.
    constexpr std::int64_t w = kTailWindowMs, s = kTailSettleMs;
    struct Row {
        const char* name;
        std::optional<EndedRequest> ended;
        ChannelFilesSeen now;
        std::int64_t firstSeen, at;
        StartAfterEnd expected;
    } rows[] = {
        {"no request ended on the channel",
         std::nullopt,
         {kStart, kDati},
         10,
         10,
         StartAfterEnd::NewRequest},
        {"a new command file",
         success,
         {kStart, kDatiNew},
         10100,
         10100,
         StartAfterEnd::NewRequest},
        {"success, signal again, no command file yet",
         success,
         {kStart, std::nullopt},
         10100,
         10100,
         StartAfterEnd::Settling},
        {"... and none came",
         success,
         {kStart, std::nullopt},
         10100,
         10100 + s,
         StartAfterEnd::Tail},
        {"failure, signal again over the kept command file",
         failure,
         {kStart, kDati},
         10100,
         10100 + s,
         StartAfterEnd::Tail},
        {"the same command file sent again later",
         failure,
         {kStart, kDati},
         10000 + w + 1,
         10000 + w + 1 + s,
         StartAfterEnd::NewRequest},
        {"... but it too waits for a late command file",
         failure,
         {kStart, kDati},
         10000 + w + 1,
         10000 + w + 1,
         StartAfterEnd::Settling},
    };
    // Worked trace with the end at 10000: a signal first seen at 10100 with no command file is
    // Settling at 10100 and Tail at 10100 + s. First seen at 10000 + w + 1, it is Settling until s
    // has passed and then NewRequest. A new command file is a NewRequest at once.
    for (const Row& r : rows) {
        EXPECT_EQ(ClassifyStartAfterEnd(r.ended, r.now, r.firstSeen, r.at), r.expected) << r.name;
    }
}

}  // namespace
}  // namespace kalmar1::app
