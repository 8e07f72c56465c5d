/*
 * Supplies the clock, random source and message box, and turns the way a program ends into an exit
 * status. Each accessor prefers the installed service and otherwise falls back to the real one, so
 * an installation takes effect at the next call. Endings travel as exceptions until reportEnd
 * translates them.
 */
#include <kelpa/platform/os/services.hpp>

#include <kelpa/common/errors.hpp>
#include <kelpa/platform/os/test_hook.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <exception>
#include <limits>

namespace kelpa::platform {
namespace {

constexpr double kSecondsPerDay = 86400.0;

// Seconds since local midnight, before the float rounding.
double exactSecondsSinceMidnight() {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t t = system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&t, &local);
    // The calendar fields hold whole seconds only; this adds the fraction that to_time_t dropped.
    const double sub = duration<double>(now.time_since_epoch() - seconds(t)).count();
    return local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + sub;
}

struct RealClock final : Clock {
    float secondsSinceMidnight() override {
        return static_cast<float>(exactSecondsSinceMidnight());
    }
    double secondsUntil(float reading) override {
        return secondsUntilReading(exactSecondsSinceMidnight(), reading);
    }
};

// splitmix64 reseeded from the high-resolution clock: a reseed costs a clock read.
struct RealRandom final : Random {
    uint64_t state = 0x9E3779B97F4A7C15ull;
    void reseed() override {
        const TestHook& hook = testHook();
        // With a fixed seed, every reseed restarts the same sequence.
        state = hook.seeded
                    ? hook.seed
                    : static_cast<uint64_t>(
                          std::chrono::high_resolution_clock::now().time_since_epoch().count());
    }
    float next() override {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        // The shift keeps the top 24 bits, so the largest result is (2^24 - 1) / 2^24.
        return static_cast<float>(z >> 40) * 0x1p-24f; // 24 bits: exactly representable, < 1
    }
};

RealClock realClock;
RealRandom realRandom;

// Null means the real service is in force. The pointers do not own what they name, so an installed
// object must outlive its installation.
Clock* clockInUse = nullptr;
Random* randomInUse = nullptr;
MessageBox* messageBoxInUse = nullptr;

} // namespace

double Clock::secondsUntil(float) {
    return 0;
}

double secondsUntilReading(double now, float reading) {
    // Rounded to nearest, the time reads `reading` or more from halfway below it on; exactly
    // halfway it rounds to the even neighbour, which may be the one below.
    const double below = std::nextafter(reading, -std::numeric_limits<float>::infinity());
    // For reading 43200, floats lie 1/256 apart, so the halfway point is 43199.998046875; with
    // `now` at 43190 the wait is about 9.998 seconds. `below` is a double so that the sum stays
    // exact.
    double from = (below + reading) / 2;
    if (static_cast<float>(from) < reading) from = std::nextafter(from, kSecondsPerDay);
    // A reading beyond the day's end waits only until midnight, and one already passed gives 0.
    return std::max(0.0, std::min(from, kSecondsPerDay) - now);
}

void endWithMessage(std::string_view text, std::string_view detail) {
    messageBox().show(text, detail);
    // Thrown rather than exiting directly, so the stack unwinds; reportEnd then returns the status
    // without showing a second box.
    throw EndProgram{1};
}

int runReported(const std::function<void()>& body) {
    try {
        body();
    } catch (...) {
        return reportEnd(std::current_exception());
    }
    return 0;
}

int reportEnd(std::exception_ptr ended) {
    try {
        std::rethrow_exception(ended);
    } catch (const EndProgram& end) {
        return end.status;
    } catch (const RuntimeError& e) {
        messageBox().show(errorReport(e));
        return 1;
    } catch (const std::exception& e) {
        messageBox().show(std::string("Run-time error:\n\n") + e.what());
        return 1;
    }
}

Clock& clock() {
    return clockInUse ? *clockInUse : realClock;
}
Random& random() {
    return randomInUse ? *randomInUse : realRandom;
}
MessageBox& messageBox() {
    return messageBoxInUse ? *messageBoxInUse : realMessageBox();
}

void install(Clock* c) {
    clockInUse = c;
}
void install(Random* r) {
    randomInUse = r;
}
void install(MessageBox* m) {
    messageBoxInUse = m;
}

// The argument is not read: its type alone picks the overload, which lets ScopedService ask with a
// typed null pointer.
Clock* installed(Clock*) {
    return clockInUse;
}
Random* installed(Random*) {
    return randomInUse;
}
MessageBox* installed(MessageBox*) {
    return messageBoxInUse;
}

} // namespace kelpa::platform
