/*
 * Supplies the time of day, random numbers and message boxes, each behind an interface that can be
 * replaced. clock(), random() and messageBox() give the installed object, or the built-in one
 * while the pointer is null. install keeps a bare pointer and takes no ownership, so a replacement
 * must outlive its use, and installing null brings the built-in back.
 */
#include "platform/os/services.hpp"

#include "common/errors.hpp"
#include "platform/os/video.hpp"

#include <SDL2/SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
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
    const double sub = duration<double>(now.time_since_epoch() - seconds(t)).count();
    // Built from the wall-clock fields, so 13:30:15.25 gives 46800 + 1800 + 15 + 0.25 = 48615.25.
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
    // Until reseed is called the sequence starts from this constant and is the same in every run.
    uint64_t state = 0x9E3779B97F4A7C15ull;
    void reseed() override {
        state = static_cast<uint64_t>(
            std::chrono::high_resolution_clock::now().time_since_epoch().count());
    }
    float next() override {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        return static_cast<float>(z >> 40) * 0x1p-24f; // 24 bits: exactly representable, < 1
    }
};

struct RealMessageBox final : MessageBox {
    void show(std::string_view text) override {
        // The copy supplies the terminating zero that fprintf and SDL need and a string_view need
        // not have.
        const std::string s(text);
        std::fprintf(stderr, "%s\n", s.c_str());
        std::fflush(stderr);
        // Without a display the stderr line alone serves.
        if (!tryVideo()) return;
        const char* driver = SDL_GetCurrentVideoDriver();
        if (driver == nullptr || SDL_strcmp(driver, "offscreen") == 0 ||
            SDL_strcmp(driver, "dummy") == 0)
            return;
        SDL_MessageBoxButtonData ok{SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, "OK"};
        SDL_MessageBoxData data{};
        data.flags = 0;
        data.title = "kelpa";
        data.message = s.c_str();
        data.numbuttons = 1;
        data.buttons = &ok;
        int pressed = 0;
        SDL_ShowMessageBox(&data, &pressed);
    }
};

RealClock realClock;
RealRandom realRandom;
RealMessageBox realMessageBox;

Clock* clockInUse = nullptr;
Random* randomInUse = nullptr;
MessageBox* messageBoxInUse = nullptr;

} // namespace

double Clock::secondsUntil(float) {
    return 0;
}

// Finds the earliest time that rounds to the reading as a float. Near 48615 floats lie 1/256
// apart, so that reading begins at 48614.998046875, and a now of 48614 gives 0.998046875 seconds.
double secondsUntilReading(double now, float reading) {
    // Rounded to nearest, the time reads `reading` or more from halfway below it on; exactly
    // halfway it rounds to the even neighbour, which may be the one below.
    const double below = std::nextafter(reading, -std::numeric_limits<float>::infinity());
    double from = (below + reading) / 2;
    if (static_cast<float>(from) < reading) from = std::nextafter(from, kSecondsPerDay);
    // A reading already reached gives 0, and one past the end of the day is held to midnight.
    return std::max(0.0, std::min(from, kSecondsPerDay) - now);
}

// Does not return: the text is shown first, then EndProgram carries the value 1 up to whoever
// catches it.
void endWithMessage(std::string_view text) {
    messageBox().show(text);
    throw EndProgram{1};
}

Clock& clock() {
    return clockInUse ? *clockInUse : realClock;
}
Random& random() {
    return randomInUse ? *randomInUse : realRandom;
}
MessageBox& messageBox() {
    return messageBoxInUse ? *messageBoxInUse : realMessageBox;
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

// The argument only picks the overload and its value is ignored. Unlike clock(), this gives null
// while the built-in is in use, so the result can be handed back to install later to restore the
// same state.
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
