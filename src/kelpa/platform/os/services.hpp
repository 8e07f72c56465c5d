#pragma once
// Platform services that tests must control. Each is a small interface with a real
// implementation; a test installs a double for its own scope with ScopedService.
#include <cstdint>
#include <exception>
#include <functional>
#include <kelpa/common/export.hpp>
#include <string>
#include <string_view>

namespace kelpa::platform {

// Seconds since local midnight with a fractional part, read as a 32-bit float.
struct KELPA_API Clock {
    virtual ~Clock() = default;
    virtual float secondsSinceMidnight() = 0;
    // Real seconds from now until secondsSinceMidnight() can first return `reading` or more, or
    // restart at midnight; 0 when it may already, or when the clock cannot tell. A waiter may
    // sleep that long, then reads the clock again: the reading decides, the hint only saves
    // the reads that could not have passed.
    virtual double secondsUntil(float reading);
};

// The real clock's hint: seconds from `now` (exact seconds since midnight) until the float
// reading of the time is `reading` or more, or the day restarts.
KELPA_API double secondsUntilReading(double now, float reading);

// Reseeded from the clock; yields uniform values in [0, 1).
struct KELPA_API Random {
    virtual ~Random() = default;
    virtual void reseed() = 0;
    virtual float next() = 0;
};

// A modal box with one OK button. The text also goes to stderr, followed by the detail, when
// there is one, on a line of its own: what the box leaves out (why a file could not be used).
struct KELPA_API MessageBox {
    virtual ~MessageBox() = default;
    virtual void show(std::string_view text, std::string_view detail) = 0;
    void show(std::string_view text) { show(text, {}); }
};

// A file that a loader cannot use: the message names it (stderr also gets `detail`, the
// reason), then the program ends at once, as closing the window ends it, but with a status that
// does not pass for success.
[[noreturn]] void endWithMessage(std::string_view text, std::string_view detail = {});

// Runs a program's body and turns how it ended into an exit status: 0, the status of an ended
// program, or 1 after an unhandled failure has been shown in the message box as the runtime's
// report (errorReport).
KELPA_API int runReported(const std::function<void()>& body);
// The exit status for how a body ended, reported as runReported reports it: for frame loops
// whose frames run outside the body that started them.
KELPA_API int reportEnd(std::exception_ptr ended);

KELPA_API Clock& clock();
KELPA_API Random& random();
KELPA_API MessageBox& messageBox();
// The platform's own box, in force when no test installs one.
KELPA_API MessageBox& realMessageBox();

// The service in force is the innermost one installed; nullptr restores the real one.
KELPA_API void install(Clock* c);
KELPA_API void install(Random* r);
KELPA_API void install(MessageBox* m);

KELPA_API Clock* installed(Clock*);
KELPA_API Random* installed(Random*);
KELPA_API MessageBox* installed(MessageBox*);

template <class Service> class ScopedService {
  public:
    explicit ScopedService(Service& s) : previous_(installed(static_cast<Service*>(nullptr))) {
        install(&s);
    }
    ~ScopedService() { install(previous_); }
    ScopedService(const ScopedService&) = delete;
    ScopedService& operator=(const ScopedService&) = delete;

  private:
    Service* previous_;
};

} // namespace kelpa::platform
