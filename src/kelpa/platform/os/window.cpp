/*
 * Opens an SDL window on first use, puts pictures on it and turns queued SDL events into calls of
 * the form's handlers. A picture takes one of two paths: present copies it into the window
 * surface, or a borrower draws straight into the memory lent by lendFramebuffer and
 * presentFramebuffer shows it. Size and mode changes go through loseSurface, which ends a loan and
 * forgets the painted borders. A window's handle is its object's address, checked against the set
 * of live windows.
 */
#include <kelpa/platform/os/window.hpp>

#include <kelpa/common/errors.hpp>
#include <kelpa/platform/os/test_hook.hpp>
#include <kelpa/platform/os/user32.hpp>
#include <kelpa/platform/os/video.hpp>
#include <kelpa/platform/os/window_system.hpp>

#include <SDL2/SDL.h>

#include <algorithm>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cstdio>
#include <cstring>
#include <set>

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
    // The aligned load and the streaming store both fault on an address that is not a multiple of
    // 16, so a row with either end unaligned takes the plain copy.
    if ((reinterpret_cast<uintptr_t>(dst) & 15) == 0 &&
        (reinterpret_cast<uintptr_t>(src) & 15) == 0) {
        int i = 0;
        // Four pixels fill one 16-byte store: a row of 10 goes out as two stores, and the memcpy
        // below adds the last 2 pixels.
        for (; i + 4 <= pixels; i += 4)
            _mm_stream_si128(reinterpret_cast<__m128i*>(dst) + i / 4,
                             _mm_load_si128(reinterpret_cast<const __m128i*>(src + i)));
        std::memcpy(dst + i * 4, src + i, size_t(pixels - i) * 4);
        return;
    }
#endif
    std::memcpy(dst, src, size_t(pixels) * 4);
}

SDL_Window* sdl(void* w) {
    return static_cast<SDL_Window*>(w);
}

// With a frame count set by a test, the program ends after showing that many frames, and
// writes what the last one showed: how tests compare the pictures of two builds.
void shown(SDL_Surface* s) {
    const TestHook& hook = testHook();
    static long frames = 0;
    // The count is shared by the windows and runs only when a test set a limit. With a limit of 3,
    // two calls return here and the third goes on; without a surface the next call that has one
    // ends the program.
    if (hook.frames <= 0 || ++frames < hook.frames || !s) return;
    if (SDL_MUSTLOCK(s)) SDL_LockSurface(s);
    uint32_t sum = kChecksumStart;
    for (int y = 0; y < s->h; ++y) {
        const auto* row = static_cast<const uint8_t*>(s->pixels) + size_t(y) * size_t(s->pitch);
        for (int x = 0; x < s->w; ++x) {
            uint32_t p = 0;
            std::memcpy(&p, row + size_t(x) * s->format->BytesPerPixel, s->format->BytesPerPixel);
            Uint8 r = 0, g = 0, b = 0;
            SDL_GetRGB(p, s->format, &r, &g, &b);
            // Summing red, green and blue instead of the raw bytes gives equal pictures equal sums
            // on surfaces with different pixel layouts.
            sum = checksumStep(sum, (uint32_t(r) << 16) | (uint32_t(g) << 8) | b);
        }
    }
    if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
    std::printf("kelpa: frame %ld of %dx%d, checksum %08x\n", frames, s->w, s->h, sum);
    std::fflush(stdout);
    throw EndProgram{0};
}

int16_t shiftState() {
    // The bits add up, so Shift with Alt gives 1 + 4 = 5. The state is SDL's at the time of the
    // call, not one stored in the mouse event.
    const SDL_Keymod m = SDL_GetModState();
    return static_cast<int16_t>(((m & KMOD_SHIFT) ? 1 : 0) | ((m & KMOD_CTRL) ? 2 : 0) |
                                ((m & KMOD_ALT) ? 4 : 0));
}

} // namespace

// Runs the form's handlers for one event of the queue.
struct WindowEvents {
    // The event's window id is not looked at: the window whose doEvents takes the event runs its
    // handlers.
    static void handle(Window& w, const SDL_Event& e) {
        switch (e.type) {
        case SDL_QUIT:
            w.closeRequested();
            break;
        case SDL_WINDOWEVENT:
            // A size can also change without applySize, from the window system's side, so the loan
            // has to end here too.
            if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) w.loseSurface();
            if (e.window.event == SDL_WINDOWEVENT_CLOSE) w.closeRequested();
            break;
        case SDL_MOUSEBUTTONDOWN: {
            // Left, right and middle give 1, 2 and 4; other buttons run no handler. A click 10
            // pixels from the left edge arrives as x = 150 twips.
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
    // The borrower must hear of the loss while the surface still exists, so this comes before the
    // SDL window is destroyed.
    loseSurface();
    liveWindows().erase(this);
    if (window_) window_system::destroy(window_);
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
    // A width of 4890 twips is 326 pixels, less 6 of frame: 320. The lower bound gives a window
    // whose size was never set one pixel, since SDL cannot make an empty one.
    return std::max(1, widthTwips_ / kTwipsPerPixel - kFrameWidth);
}
int32_t Window::clientHeight() const {
    return std::max(1, heightTwips_ / kTwipsPerPixel - kFrameHeight);
}

void Window::applySize() {
    // Before the window is open the twips are just stored; open() works out the client size from
    // them.
    if (!window_) return;
    loseSurface();
    SDL_SetWindowSize(sdl(window_), clientWidth(), clientHeight());
}

void Window::loseSurface() {
    // A new surface may come back at the old address and size with its borders unpainted, which
    // comparing alone would miss.
    borders_ = {};
    if (!onSurfaceLost_) return;
    // The member is emptied before the call, so the callback runs once per loan and may itself
    // give the memory back or borrow again without being undone afterwards.
    auto lost = std::move(onSurfaceLost_);
    onSurfaceLost_ = nullptr;
    lost();
}

uint32_t* Window::lendFramebuffer(uint32_t w, uint32_t h, std::function<void()> lost) {
    if (onSurfaceLost_) return nullptr; // lent already
    if (!window_) open();
    SDL_Surface* s = SDL_GetWindowSurface(sdl(window_));
    // The borrower writes plain words at fixed places, so the surface must match exactly: no
    // locking, XRGB masks, the same size and no padding. At 640 pixels wide the pitch has to be
    // 2560 bytes.
    if (!s || SDL_MUSTLOCK(s) || s->format->BytesPerPixel != 4 || s->format->Rmask != 0x00FF0000 ||
        s->format->Gmask != 0x0000FF00 || s->format->Bmask != 0x000000FF ||
        s->w != static_cast<int>(w) || s->h != static_cast<int>(h) ||
        s->pitch != static_cast<int>(w * 4))
        return nullptr;
    // A stored callback is what marks the surface as lent, so `lost` must not be empty.
    onSurfaceLost_ = std::move(lost);
    return static_cast<uint32_t*>(s->pixels);
}

void Window::presentFramebuffer() {
    if (!window_) open();
    // Nothing is copied on our side; SDL refuses the update when the surface is out of date, and
    // that ends as a lost device.
    if (SDL_UpdateWindowSurface(sdl(window_)) != 0) raisePlatform(hrDeviceLost, SDL_GetError());
    window_system::presented(window_);
    shown(SDL_GetWindowSurface(sdl(window_)));
}

void Window::open() {
    ensureVideo();
    const Uint32 flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_SKIP_TASKBAR;
    SDL_Window* w = SDL_CreateWindow(title_.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                     clientWidth(), clientHeight(), flags);
    if (!w) raisePlatform(hrNotAvailable, SDL_GetError());
    // Set only after creation succeeded, so a failed open leaves the window closed and the next
    // use tries again.
    window_ = w;
    SDL_SetWindowResizable(w, SDL_FALSE);
    window_system::decorate(w);
}

NativeHandle Window::hWnd() {
    if (!window_) open();
    // The handle is this object's address, not SDL's or the window system's; windowFromHandle
    // turns it back.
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
        window_system::coverDisplay(window_);
    }
}

void Window::enterFullScreen(uint32_t w, uint32_t h, uint32_t refreshRate) {
    if (!window_) open();
    // Only the first holder switches the mode; the size and rate that later holders ask for are
    // not used.
    if (fullScreenHolders_++ > 0) return;
    SDL_Window* win = sdl(window_);
    const int display = std::max(0, SDL_GetWindowDisplayIndex(win));
    // Format 0 leaves the pixel format to SDL, and the display index is raised to 0 above when SDL
    // reports an error as a negative one.
    SDL_DisplayMode want{0, static_cast<int>(w), static_cast<int>(h), static_cast<int>(refreshRate),
                         nullptr};
    SDL_DisplayMode mode{};
    // With no mode as large as asked, SDL stays in the desktop's mode.
    if (SDL_GetClosestDisplayMode(display, &want, &mode)) SDL_SetWindowDisplayMode(win, &mode);
    loseSurface();
    if (SDL_SetWindowFullscreen(win, SDL_WINDOW_FULLSCREEN) != 0) {
        // A refused switch leaves no holder behind, so the caller that gets the error owes no
        // leave.
        fullScreenHolders_ = 0;
        raisePlatform(hrNotAvailable, SDL_GetError());
    }
    // A window still hidden is left alone here; show() covers the display later.
    if (SDL_GetWindowFlags(win) & SDL_WINDOW_SHOWN) window_system::coverDisplay(window_);
}

void Window::leaveFullScreen() {
    // With two holders the first leave takes the count to 1 and stops here; a leave without an
    // enter does nothing.
    if (fullScreenHolders_ == 0 || --fullScreenHolders_ > 0 || !window_) return;
    loseSurface();
    SDL_Window* win = sdl(window_);
    SDL_SetWindowFullscreen(win, 0); // the display goes back to its desktop mode
    // Without a window manager nothing restores the windowed place and size.
    SDL_SetWindowSize(win, clientWidth(), clientHeight());
    SDL_SetWindowPosition(win, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
}

void Window::setFont(FontObjectRef f) {
    // Stored first because hDC() selects font_ into a context it has just created.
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
    // Both handlers share one flag: a nonzero value from the first keeps the second from running,
    // and what the second writes is not read. The window is not closed here; that is left to the
    // handlers.
    if (onQueryUnload) onQueryUnload(cancel, 0);
    if (!cancel && onUnload) onUnload(cancel);
}

void Window::doEvents() {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
    SDL_Event e;
    // The loop keeps using this window after each handler returns, so a handler must not destroy
    // it.
    while (SDL_PollEvent(&e))
        WindowEvents::handle(*this, e);
}

void Window::waitEvents(double seconds) {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
    // Taking the queue reads everything the window system has sent so far.
    SDL_PumpEvents();
    // Peeking with no buffer counts events without taking them. The wait happens only on an empty
    // queue and lasts at most one second, even for a request of 5, so a caller that wants longer
    // calls again.
    if (SDL_PeepEvents(nullptr, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) <= 0 &&
        seconds > 0)
        window_system::waitForEvent(window_, std::min(seconds, 1.0));
    doEvents();
}

void Window::present(const uint32_t* words, uint32_t width, uint32_t height) {
    if (!window_) open();
    SDL_Surface* s = SDL_GetWindowSurface(sdl(window_));
    if (!s) raisePlatform(hrDeviceLost, SDL_GetError());
    const bool lock = SDL_MUSTLOCK(s);
    if (lock && SDL_LockSurface(s) != 0) raisePlatform(hrDeviceLost, SDL_GetError());
    // A picture larger than the surface is cut at the right and bottom.
    const int w = std::min<int>(s->w, static_cast<int>(width));
    const int h = std::min<int>(s->h, static_cast<int>(height));
    // A full-screen mode larger than the picture shows it in the middle, on black.
    uint8_t* origin = static_cast<uint8_t*>(s->pixels);
    if (isFullScreen() && (s->w > w || s->h > h)) {
        // A 640x480 picture on an 800x600 surface starts at 80, 60: strips 60 high lie above and
        // below it, and strips 80 wide fill the sides between them.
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
    // Steps by the picture's full width, not the cut w, so that rows stay aligned when the right
    // side is cut off.
    auto row = [&](int y) { return words + size_t(y) * width; };
    const bool fast = s->format->BytesPerPixel == 4 && s->format->Rmask == 0x00FF0000 &&
                      s->format->Gmask == 0x0000FF00 && s->format->Bmask == 0x000000FF;
    if (fast) {
        for (int y = 0; y < h; ++y)
            copyRowToScreen(origin + y * s->pitch, row(y), w);
#if defined(__SSE2__)
        // Streaming stores are weakly ordered; the fence completes them before the update below
        // has the surface read.
        _mm_sfence();
#endif
    } else {
        for (int y = 0; y < h; ++y) {
            auto* dst = origin + y * s->pitch;
            const uint32_t* src = row(y);
            for (int x = 0; x < w; ++x) {
                const uint32_t c = src[x];
                // SDL packs the colour for the surface's own format, and the copy below writes
                // just that format's bytes, so 16-bit and 24-bit surfaces work too.
                const Uint32 p = SDL_MapRGB(s->format, (c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF);
                std::memcpy(dst + x * s->format->BytesPerPixel, &p, s->format->BytesPerPixel);
            }
        }
    }
    if (lock) SDL_UnlockSurface(s);
    if (SDL_UpdateWindowSurface(sdl(window_)) != 0) raisePlatform(hrDeviceLost, SDL_GetError());
    window_system::presented(window_);
    shown(s);
}

void pointerOnScreen(int32_t& x, int32_t& y) {
    // SDL keeps the global position from the pointer's own motion events; where the window
    // system can be asked directly, it is.
    for (const Window* w : liveWindows()) {
        // One open window is enough to ask through; if that fails, SDL's own position is used
        // rather than trying the next window.
        if (!w->window_) continue;
        if (window_system::pointerOnScreen(w->window_, x, y)) return;
        break;
    }
    int px = 0, py = 0;
    SDL_GetGlobalMouseState(&px, &py);
    x = px;
    y = py;
}

Window* windowFromHandle(NativeHandle h) {
    auto* w = reinterpret_cast<Window*>(h);
    // The address is looked up before anything reads through it, so a handle of a destroyed window
    // gives nullptr.
    return liveWindows().count(w) ? w : nullptr;
}

} // namespace kelpa::platform
