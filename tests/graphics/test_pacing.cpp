// Pacing sleeps until the clock can first pass the interval, then lets the reading decide: the
// presents fall where a loop that read the clock without pause would put them.
#include "support/core_fixture.hpp"
#include "support/doubles.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace kelpa;
using namespace kelpa::testing;

namespace {

float nextUp(float v) {
    return std::nextafter(v, std::numeric_limits<float>::infinity());
}

// Exact time of day that moves on by `perRead` at every read and, as a sleep would, by the
// hint it gives; the readings are that time as a float.
struct SleepingClock final : platform::Clock {
    double now = 0;
    double perRead = 0;
    bool hints = true;
    int reads = 0;
    float lastRead = 0; // Flip's last read is the moment it presents
    platform::ScopedService<platform::Clock> scope{*this};
    float secondsSinceMidnight() override {
        ++reads;
        if (now >= 86400.0) now -= 86400.0;
        lastRead = static_cast<float>(now);
        now += perRead;
        return lastRead;
    }
    double secondsUntil(float reading) override {
        if (!hints) return 0;
        const double wait = platform::secondsUntilReading(now, reading);
        now += wait;
        return wait;
    }
};

// The first float reading r with f32(r - last) >= 0.01f, found by stepping up the clock's
// readings from one that is surely too early.
float dueAfter(float last) {
    float r = static_cast<float>(static_cast<double>(last) + 0.0099);
    while (static_cast<float>(static_cast<double>(r) - last) < 0.01f)
        r = nextUp(r);
    return r;
}

} // namespace

TEST(PacingHint, RealClockWaitsUntilTheReadingRoundsUp) {
    struct Case {
        double now;
        float reading;
        double wait;
    };
    const float at1000 = 1000.0f;
    const std::vector<Case> cases{
        {1000.0, nextUp(at1000), 0x1p-15},               // half a step of 2^-14 s
        {1000.0, at1000, 0.0},                           // reads that already
        {1000.0 + 0x1p-15 + 1e-9, nextUp(at1000), 0.0},  // past halfway
        {40000.0, 40000.0f + 3 * 0x1p-8f, 2.5 * 0x1p-8}, // steps of 1/256 s
        {70000.0, 70000.0f + 2 * 0x1p-7f, 1.5 * 0x1p-7}, // steps of 1/128 s
        {70000.0, 60000.0f, 0.0},                        // a reading in the past
        {86399.995, 86400.0f, 0.00109375},               // 86400 is read before midnight
        {86399.999, 86400.0078125f, 0.001},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(platform::secondsUntilReading(c.now, c.reading), c.wait, 1e-9)
            << "now " << c.now << " reading " << c.reading;
        // Once that long has passed the time reads `reading`, unless the day has ended first.
        const double then = c.now + platform::secondsUntilReading(c.now, c.reading);
        if (then < 86400.0) {
            EXPECT_GE(static_cast<float>(then), c.reading);
        }
    }
}

TEST(PacingHint, FlipPresentsAtTheFirstPassingReadingInEveryBandOfTheDay) {
    // Early morning, midday and evening (steps of 2^-14, 2^-8 and 2^-7 s), and through midnight.
    for (const double start : {1000.0, 40000.0, 70000.0, 86399.95}) {
        SCOPED_TRACE(start);
        for (const bool hints : {false, true}) {
            SleepingClock clock;
            clock.now = start;
            clock.hints = hints;
            clock.perRead = hints ? 0.0 : 1e-4; // a polling loop, reading every 0.1 ms
            CoreFixture core(32, 32);
            core.tarn.Flip();
            for (int i = 0; i < 8; ++i) {
                const float last = clock.lastRead;
                clock.reads = 0;
                core.tarn.Flip();
                const float at = clock.lastRead;
                if (at < last) { // midnight: the first reading of the new day presents
                    EXPECT_LT(at, 0.001f);
                    continue;
                }
                if (hints) {
                    EXPECT_EQ(at, dueAfter(last)) << "flip " << i; // the polling loop's moment
                    EXPECT_LE(clock.reads, 3) << "flip " << i;     // asleep in between
                } else {
                    // The read after the loop's last one may be a step of its own later.
                    EXPECT_GE(at, dueAfter(last)) << "flip " << i;
                    EXPECT_LE(static_cast<double>(at) - dueAfter(last), 2e-4) << "flip " << i;
                }
            }
        }
    }
}
