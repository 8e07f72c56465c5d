#include <kelpa/platform/os/window.hpp>

#include <kelpa/common/errors.hpp>
#include <kelpa/platform/os/user32.hpp>
#include <kelpa/platform/os/video.hpp>

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>

#include <algorithm>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <chrono>
#include <cstring>
#include <optional>
#include <poll.h>
#include <set>
#include <sys/prctl.h>
#include <thread>
#include <unistd.h>

namespace kelpa::platform {
namespace {

// Never destroyed: a window or a device that outlives static destruction (exit() while the
// program runs) still finds it.
std::set<Window*>& liveWindows() {
    static auto* w = new std::set<Window*>;
    return *w;
}

// Copies one row into the window's shared memory with streaming stores: the X server reads it,
// we never do, so there is no point in pulling its lines into our cache first.
void copyRowToScreen(uint8_t* dst, const uint32_t* src, int pixels) {
#if defined(__SSE2__)
    if ((reinterpret_cast<uintptr_t>(dst) & 15) == 0 &&
        (reinterpret_cast<uintptr_t>(src) & 15) == 0) {
        int i = 0;
        for (; i + 4 <= pixels; i += 4)
            _mm_stream_si128(reinterpret_cast<__m128i*>(dst) + i / 4,
                             _mm_load_si128(reinterpret_cast<const __m128i*>(src + i)));
        std::memcpy(dst + i * 4, src + i, size_t(pixels - i) * 4);
        return;
    }
#endif
    std::memcpy(dst, src, size_t(pixels) * 4);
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

SDL_Window* sdl(void* w) {
    return static_cast<SDL_Window*>(w);
}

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

int16_t shiftState() {
    const SDL_Keymod m = SDL_GetModState();
    return static_cast<int16_t>(((m & KMOD_SHIFT) ? 1 : 0) | ((m & KMOD_CTRL) ? 2 : 0) |
                                ((m & KMOD_ALT) ? 4 : 0));
}

} // namespace

// Runs the form's handlers for one event of the queue.
struct WindowEvents {
    static void handle(Window& w, const SDL_Event& e) {
        switch (e.type) {
        case SDL_QUIT:
            w.closeRequested();
            break;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) w.loseSurface();
            if (e.window.event == SDL_WINDOWEVENT_CLOSE) w.closeRequested();
            break;
        case SDL_MOUSEBUTTONDOWN: {
            int16_t button = 0;
            switch (e.button.button) {
            case SDL_BUTTON_LEFT:
                button = 1;
                break;
            case SDL_BUTTON_RIGHT:
                button = 2;
                break;
            case SDL_BUTTON_MIDDLE:
                button = 4;
                break;
            default:
                return;
            }
            // Coordinates in twips, the form's scale.
            if (w.onMouseDown)
                w.onMouseDown(button, shiftState(), static_cast<float>(e.button.x * kTwipsPerPixel),
                              static_cast<float>(e.button.y * kTwipsPerPixel));
            break;
        }
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            noteKey(e.key.keysym.scancode, e.key.keysym.sym, e.key.keysym.mod,
                    e.type == SDL_KEYDOWN);
            break;
        default:
            break;
        }
    }
};

Window::Window(std::string title) : title_(std::move(title)) {
    liveWindows().insert(this);
}

Window::~Window() {
    loseSurface();
    liveWindows().erase(this);
    if (window_) SDL_DestroyWindow(sdl(window_));
}

void Window::setWidth(int32_t twips) {
    widthTwips_ = twips;
    applySize();
}

void Window::setHeight(int32_t twips) {
    heightTwips_ = twips;
    applySize();
}

int32_t Window::clientWidth() const {
    return std::max(1, widthTwips_ / kTwipsPerPixel - kFrameWidth);
}
int32_t Window::clientHeight() const {
    return std::max(1, heightTwips_ / kTwipsPerPixel - kFrameHeight);
}

void Window::applySize() {
    if (!window_) return;
    loseSurface();
    SDL_SetWindowSize(sdl(window_), clientWidth(), clientHeight());
}

void Window::loseSurface() {
    borders_ = {};
    if (!onSurfaceLost_) return;
    auto lost = std::move(onSurfaceLost_);
    onSurfaceLost_ = nullptr;
    lost();
}

uint32_t* Window::lendFramebuffer(uint32_t w, uint32_t h, std::function<void()> lost) {
    if (onSurfaceLost_) return nullptr; // lent already
    if (!window_) open();
    SDL_Surface* s = SDL_GetWindowSurface(sdl(window_));
    if (!s || SDL_MUSTLOCK(s) || s->format->BytesPerPixel != 4 || s->format->Rmask != 0x00FF0000 ||
        s->format->Gmask != 0x0000FF00 || s->format->Bmask != 0x000000FF ||
        s->w != static_cast<int>(w) || s->h != static_cast<int>(h) ||
        s->pitch != static_cast<int>(w * 4))
        return nullptr;
    onSurfaceLost_ = std::move(lost);
    return static_cast<uint32_t*>(s->pixels);
}

void Window::presentFramebuffer() {
    if (!window_) open();
    if (SDL_UpdateWindowSurface(sdl(window_)) != 0) raisePlatform(hrDeviceLost, SDL_GetError());
}

void Window::open() {
    ensureVideo();
    const Uint32 flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_SKIP_TASKBAR;
    SDL_Window* w = SDL_CreateWindow(title_.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                     clientWidth(), clientHeight(), flags);
    if (!w) raisePlatform(hrNotAvailable, SDL_GetError());
    window_ = w;
    SDL_SetWindowResizable(w, SDL_FALSE);
    askForDialogFrame(w);
}

NativeHandle Window::hWnd() {
    if (!window_) open();
    return reinterpret_cast<NativeHandle>(this);
}

uint32_t Window::windowId() {
    if (!window_) open();
    return SDL_GetWindowID(sdl(window_));
}

bool Window::clientOrigin(int32_t& x, int32_t& y) const {
    if (!window_) return false;
    int px = 0, py = 0;
    SDL_GetWindowPosition(sdl(window_), &px, &py);
    x = px;
    y = py;
    return true;
}

void Window::show() {
    if (!window_) open();
    SDL_ShowWindow(sdl(window_));
    SDL_RaiseWindow(sdl(window_));
    // A full-screen window takes its display mode when it is shown, and SDL renews its
    // surface then, whatever the mode's size.
    if (isFullScreen()) {
        loseSurface();
        coverDisplay();
    }
}

void Window::enterFullScreen(uint32_t w, uint32_t h, uint32_t refreshRate) {
    if (!window_) open();
    if (fullScreenHolders_++ > 0) return;
    SDL_Window* win = sdl(window_);
    const int display = std::max(0, SDL_GetWindowDisplayIndex(win));
    SDL_DisplayMode want{0, static_cast<int>(w), static_cast<int>(h), static_cast<int>(refreshRate),
                         nullptr};
    SDL_DisplayMode mode{};
    // With no mode as large as asked, SDL stays in the desktop's mode.
    if (SDL_GetClosestDisplayMode(display, &want, &mode)) SDL_SetWindowDisplayMode(win, &mode);
    loseSurface();
    if (SDL_SetWindowFullscreen(win, SDL_WINDOW_FULLSCREEN) != 0) {
        fullScreenHolders_ = 0;
        raisePlatform(hrNotAvailable, SDL_GetError());
    }
    if (SDL_GetWindowFlags(win) & SDL_WINDOW_SHOWN) coverDisplay();
}

void Window::leaveFullScreen() {
    if (fullScreenHolders_ == 0 || --fullScreenHolders_ > 0 || !window_) return;
    loseSurface();
    SDL_Window* win = sdl(window_);
    SDL_SetWindowFullscreen(win, 0); // the display goes back to its desktop mode
    // Without a window manager nothing restores the windowed place and size.
    SDL_SetWindowSize(win, clientWidth(), clientHeight());
    SDL_SetWindowPosition(win, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
}

// A window manager puts a full-screen window over its display; without one, we do.
void Window::coverDisplay() {
    SDL_Window* win = sdl(window_);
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

void Window::setFont(FontObjectRef f) {
    font_ = std::move(f);
    // The window selects its font into its device context when the font is set.
    selectFont(hDC(), createFontHandle(*font_));
}

GdiHandle Window::hDC() {
    if (dc_ == 0) {
        dc_ = createDeviceContext();
        selectFont(dc_, createFontHandle(*font_));
    }
    return dc_;
}

void Window::closeRequested() {
    int16_t cancel = 0;
    if (onQueryUnload) onQueryUnload(cancel, 0);
    if (!cancel && onUnload) onUnload(cancel);
}

void Window::doEvents() {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
    SDL_Event e;
    while (SDL_PollEvent(&e))
        WindowEvents::handle(*this, e);
}

void Window::waitEvents(double seconds) {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
    using namespace std::chrono;
    const auto end = steady_clock::now() + duration<double>(std::clamp(seconds, 0.0, 1.0));
    SDL_Event e;
    // Taking the queue reads everything the window system has sent so far.
    if (SDL_PollEvent(&e)) {
        WindowEvents::handle(*this, e);
        doEvents();
        return;
    }
    if (seconds <= 0) return;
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
    if (const int fd = displayConnection(window_); fd >= 0) {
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
        if (whole.count() > 0 && SDL_WaitEventTimeout(&e, static_cast<int>(whole.count()))) {
            WindowEvents::handle(*this, e);
            doEvents();
            return;
        }
        slept = wake > steady_clock::now();
        std::this_thread::sleep_until(wake);
    }
    if (slept) {
        const double late = duration<double>(steady_clock::now() - wake).count();
        wakeLateness += (std::clamp(late, 0.0, kMaxWakeLateness) - wakeLateness) / 8;
    }
    doEvents();
}

void Window::present(const uint32_t* words, uint32_t width, uint32_t height) {
    if (!window_) open();
    SDL_Surface* s = SDL_GetWindowSurface(sdl(window_));
    if (!s) raisePlatform(hrDeviceLost, SDL_GetError());
    const bool lock = SDL_MUSTLOCK(s);
    if (lock && SDL_LockSurface(s) != 0) raisePlatform(hrDeviceLost, SDL_GetError());
    const int w = std::min<int>(s->w, static_cast<int>(width));
    const int h = std::min<int>(s->h, static_cast<int>(height));
    // A full-screen mode larger than the picture shows it in the middle, on black.
    uint8_t* origin = static_cast<uint8_t*>(s->pixels);
    if (isFullScreen() && (s->w > w || s->h > h)) {
        const int ox = (s->w - w) / 2, oy = (s->h - h) / 2;
        const Borders now{s->pixels, s->w, s->h, w, h};
        if (borders_ != now) {
            const SDL_Rect border[4] = {{0, 0, s->w, oy},
                                        {0, oy + h, s->w, s->h - oy - h},
                                        {0, oy, ox, h},
                                        {ox + w, oy, s->w - ox - w, h}};
            SDL_FillRects(s, border, 4, SDL_MapRGB(s->format, 0, 0, 0));
            borders_ = now;
        }
        origin += oy * s->pitch + ox * s->format->BytesPerPixel;
    }
    auto row = [&](int y) { return words + size_t(y) * width; };
    const bool fast = s->format->BytesPerPixel == 4 && s->format->Rmask == 0x00FF0000 &&
                      s->format->Gmask == 0x0000FF00 && s->format->Bmask == 0x000000FF;
    if (fast) {
        for (int y = 0; y < h; ++y)
            copyRowToScreen(origin + y * s->pitch, row(y), w);
#if defined(__SSE2__)
        _mm_sfence();
#endif
    } else {
        for (int y = 0; y < h; ++y) {
            auto* dst = origin + y * s->pitch;
            const uint32_t* src = row(y);
            for (int x = 0; x < w; ++x) {
                const uint32_t c = src[x];
                const Uint32 p = SDL_MapRGB(s->format, (c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF);
                std::memcpy(dst + x * s->format->BytesPerPixel, &p, s->format->BytesPerPixel);
            }
        }
    }
    if (lock) SDL_UnlockSurface(s);
    if (SDL_UpdateWindowSurface(sdl(window_)) != 0) raisePlatform(hrDeviceLost, SDL_GetError());
}

void pointerOnScreen(int32_t& x, int32_t& y) {
    int px = 0, py = 0;
    // SDL keeps the global position from the pointer's own motion events; X is asked directly.
    for (const Window* w : liveWindows()) {
        if (!w->window_) continue;
        const auto xw = x11Of(sdl(w->window_));
        if (!xw) break;
        ::Window root = 0, child = 0;
        int wx = 0, wy = 0;
        unsigned mask = 0;
        // Even with the pointer on another screen, the root coordinates hold.
        XQueryPointer(xw->display, xw->window, &root, &child, &px, &py, &wx, &wy, &mask);
        x = px;
        y = py;
        return;
    }
    SDL_GetGlobalMouseState(&px, &py);
    x = px;
    y = py;
}

Window* windowFromHandle(NativeHandle h) {
    auto* w = reinterpret_cast<Window*>(h);
    return liveWindows().count(w) ? w : nullptr;
}

std::string appPath() {
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    std::string p(buf, static_cast<size_t>(n));
    const auto slash = p.find_last_of('/');
    return slash == std::string::npos ? "." : p.substr(0, slash);
}

} // namespace kelpa::platform
