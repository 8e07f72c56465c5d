// The desktop's window system under SDL: X11, asked directly where SDL has no call.
#include <kelpa/platform/os/window.hpp>
#include <kelpa/platform/os/window_system.hpp>

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <poll.h>
#include <sys/prctl.h>
#include <thread>
#include <unistd.h>

namespace kelpa::platform {
namespace {

SDL_Window* sdl(void* w) {
    return static_cast<SDL_Window*>(w);
}

// The X connection and window behind an SDL window; nothing on another window system.
struct X11Window {
    Display* display;
    ::Window window;
};
std::optional<X11Window> x11Of(SDL_Window* w) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(w, &info) || info.subsystem != SDL_SYSWM_X11) return std::nullopt;
    return X11Window{info.info.x11.display, info.info.x11.window};
}

// A fixed dialog frame: move and close, no minimize or maximize, for window managers that read
// the Motif hints (SDL has no call for it).
void askForDialogFrame(SDL_Window* w) {
    const auto x = x11Of(w);
    if (!x) return;
    Display* d = x->display;
    const Atom hints = XInternAtom(d, "_MOTIF_WM_HINTS", False);
    enum : long { functions = 1, decorations = 2, funcMove = 4, funcClose = 32 };
    enum : long { decorBorder = 2, decorTitle = 8, decorMenu = 16 };
    const long value[5] = {functions | decorations, funcMove | funcClose,
                           decorBorder | decorTitle | decorMenu, 0, 0};
    XChangeProperty(d, x->window, hints, hints, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(value), 5);
    XFlush(d);
}

constexpr unsigned long kTimerSlackNs = 5000;
constexpr double kMaxWakeLateness = 0.001; // seconds; a longer delay is not the usual one

double wakeLateness = 0; // how late sleeps of this thread have ended lately, in seconds

// The X connection's socket behind an open window, or -1 on another window system.
int displayConnection(void* w) {
    if (!w) return -1;
    const auto x = x11Of(sdl(w));
    return x ? ConnectionNumber(x->display) : -1;
}

// Whether a window manager that follows the desktop conventions runs on the window's screen.
bool managerRuns(Display* d, ::Window root) {
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
    const bool set = XGetWindowProperty(d, root, check, 0, 1, False, AnyPropertyType, &type,
                                        &format, &n, &after, &data) == Success &&
                     n > 0;
    if (data) XFree(data);
    return set;
}

} // namespace

namespace window_system {

void decorate(void* window) {
    askForDialogFrame(sdl(window));
}

void presented(void*) {}

void destroy(void* window) {
    SDL_DestroyWindow(sdl(window));
}

// A window manager puts a full-screen window over its display; without one, we do.
void coverDisplay(void* window) {
    SDL_Window* win = sdl(window);
    const auto x = x11Of(win);
    if (!x) return;
    Display* d = x->display;
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, x->window, &a) || managerRuns(d, a.root)) return;
    SDL_Rect bounds{};
    if (SDL_GetDisplayBounds(std::max(0, SDL_GetWindowDisplayIndex(win)), &bounds) != 0) return;
    XMoveResizeWindow(d, x->window, bounds.x, bounds.y, static_cast<unsigned>(bounds.w),
                      static_cast<unsigned>(bounds.h));
    XRaiseWindow(d, x->window);
    XFlush(d);
}

void waitForEvent(void* window, double seconds) {
    using namespace std::chrono;
    const auto end = steady_clock::now() + duration<double>(std::clamp(seconds, 0.0, 1.0));
    // SDL's own wait counts whole milliseconds; waiting on the display connection, or
    // sleeping the part below a millisecond, ends within the kernel's timer slack instead.
    // The wake-up is computed to a clock step, 61 us in the early morning: ask the kernel for
    // less than its default 50 us of slack on this thread's timers.
    static const bool fineTimers = prctl(PR_SET_TIMERSLACK, kTimerSlackNs) == 0;
    (void)fineTimers;
    // A sleeper is woken late by the scheduler, a tenth of a millisecond on a busy machine:
    // wake that much early, as learnt from the waits so far, and end about on time.
    const auto wake = end - duration_cast<nanoseconds>(duration<double>(wakeLateness));
    bool slept = false;
    if (const int fd = displayConnection(window); fd >= 0) {
        const auto left = duration_cast<nanoseconds>(wake - steady_clock::now());
        if (left.count() > 0) {
            pollfd p{fd, POLLIN, 0};
            const timespec t{static_cast<time_t>(left.count() / 1000000000),
                             static_cast<long>(left.count() % 1000000000)};
            const int ready = ppoll(&p, 1, &t, nullptr);
            // A connection that has broken stays readable: sleep rather than spin on it.
            if (ready > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)))
                std::this_thread::sleep_until(end);
            slept = ready == 0;
        }
    } else {
        const auto whole = duration_cast<milliseconds>(wake - steady_clock::now());
        // An event that arrives stays in the queue for the caller.
        if (whole.count() > 0 && SDL_WaitEventTimeout(nullptr, static_cast<int>(whole.count())))
            return;
        slept = wake > steady_clock::now();
        std::this_thread::sleep_until(wake);
    }
    if (slept) {
        const double late = duration<double>(steady_clock::now() - wake).count();
        wakeLateness += (std::clamp(late, 0.0, kMaxWakeLateness) - wakeLateness) / 8;
    }
}

bool pointerOnScreen(void* window, int32_t& x, int32_t& y) {
    const auto xw = x11Of(sdl(window));
    if (!xw) return false;
    ::Window root = 0, child = 0;
    int px = 0, py = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    // Even with the pointer on another screen, the root coordinates hold.
    XQueryPointer(xw->display, xw->window, &root, &child, &px, &py, &wx, &wy, &mask);
    x = px;
    y = py;
    return true;
}

} // namespace window_system

std::string appPath() {
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    std::string p(buf, static_cast<size_t>(n));
    const auto slash = p.find_last_of('/');
    return slash == std::string::npos ? "." : p.substr(0, slash);
}

} // namespace kelpa::platform
