#include <kelpa/platform/os/services.hpp>

#include <kelpa/common/errors.hpp>
#include <kelpa/platform/os/video.hpp>

#include <SDL2/SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <langinfo.h>
#include <limits>
#include <locale.h>
#include <optional>
#include <pthread.h>
#include <sys/prctl.h>
#include <unistd.h>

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

// SDL shows the box from a child process and waits for it. A signal that ends the program
// must end the box too, so a child started while a box opens dies with its parent.
pid_t boxParent = 0; // nonzero while a box is being opened

void boxChildStarted() {
    if (boxParent == 0) return;
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != boxParent) _exit(1); // the parent was gone before the line above
}

// SDL draws a box's text in the character set of the locale the environment names, and the
// texts are UTF-8: under a locale of another encoding (or none, which is C) the box would stop at
// the first character beyond ASCII. For the time of a box, such an environment names C.UTF-8.
class Utf8BoxLocale {
  public:
    Utf8BoxLocale() {
        const locale_t named = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
        const bool utf8 = named != static_cast<locale_t>(0) &&
                          std::strcmp(nl_langinfo_l(CODESET, named), "UTF-8") == 0;
        if (named != static_cast<locale_t>(0)) freelocale(named);
        if (utf8) return;
        if (const char* was = std::getenv("LC_ALL")) saved_ = was;
        setenv("LC_ALL", "C.UTF-8", 1);
        changed_ = true;
    }
    ~Utf8BoxLocale() {
        if (!changed_) return;
        if (saved_)
            setenv("LC_ALL", saved_->c_str(), 1);
        else
            unsetenv("LC_ALL");
    }
    Utf8BoxLocale(const Utf8BoxLocale&) = delete;
    Utf8BoxLocale& operator=(const Utf8BoxLocale&) = delete;

  private:
    std::optional<std::string> saved_;
    bool changed_ = false;
};

struct RealMessageBox final : MessageBox {
    void show(std::string_view text, std::string_view detail) override {
        const std::string s(text);
        std::fprintf(stderr, "%s\n", s.c_str());
        if (!detail.empty())
            std::fprintf(stderr, "%.*s\n", static_cast<int>(detail.size()), detail.data());
        std::fflush(stderr);
        // Without a display the stderr line alone serves.
        if (!tryVideo() || videoDrawsNowhere()) return;
        SDL_MessageBoxButtonData ok{SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, "OK"};
        SDL_MessageBoxData data{};
        data.flags = 0;
        data.title = "kelpa";
        data.message = s.c_str();
        data.numbuttons = 1;
        data.buttons = &ok;
        static const bool watched = pthread_atfork(nullptr, nullptr, boxChildStarted) == 0;
        boxParent = watched ? getpid() : 0;
        int pressed = 0;
        const Utf8BoxLocale locale;
        SDL_ShowMessageBox(&data, &pressed);
        boxParent = 0;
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

double secondsUntilReading(double now, float reading) {
    // Rounded to nearest, the time reads `reading` or more from halfway below it on; exactly
    // halfway it rounds to the even neighbour, which may be the one below.
    const double below = std::nextafter(reading, -std::numeric_limits<float>::infinity());
    double from = (below + reading) / 2;
    if (static_cast<float>(from) < reading) from = std::nextafter(from, kSecondsPerDay);
    return std::max(0.0, std::min(from, kSecondsPerDay) - now);
}

void endWithMessage(std::string_view text, std::string_view detail) {
    messageBox().show(text, detail);
    throw EndProgram{1};
}

int runReported(const std::function<void()>& body) {
    try {
        body();
    } catch (const EndProgram& end) {
        return end.status;
    } catch (const RuntimeError& e) {
        messageBox().show(errorReport(e));
        return 1;
    } catch (const std::exception& e) {
        messageBox().show(std::string("Run-time error:\n\n") + e.what());
        return 1;
    }
    return 0;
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
