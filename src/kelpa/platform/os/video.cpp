#include <kelpa/platform/os/video.hpp>

#include <kelpa/common/errors.hpp>

#include <SDL2/SDL.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace kelpa::platform {
namespace {

constexpr int kStatusNoDisplay = 1, kStatusDisplayLost = 1; // as every other failure ends

// Drivers that draw nowhere: for tests and for users who name them, never taken on SDL's own.
bool drawsNowhere(const char* driver) {
    return driver == nullptr || std::strcmp(driver, "offscreen") == 0 ||
           std::strcmp(driver, "dummy") == 0;
}

bool driverAskedFor() {
    const char* asked = SDL_GetHint(SDL_HINT_VIDEODRIVER); // SDL_VIDEODRIVER included
    return asked != nullptr && *asked != '\0';
}

void append(char* out, size_t size, const char* text) {
    const size_t used = std::strlen(out);
    if (used + 1 < size) std::strncat(out, text, size - used - 1);
}

// Xlib calls this when the connection to the X server breaks: the server went away, or the
// window's client was killed. Returning would let Xlib call exit(), whose destructors then
// talk to the dead connection and hang; so this writes its line and ends at once, without
// allocating or taking a lock, since Xlib calls it from deep inside its own calls.
int connectionLost(Display* d) {
    char text[256] = "X connection to ";
    const char* name = d != nullptr ? DisplayString(d) : nullptr;
    append(text, sizeof text, name != nullptr ? name : "the display");
    append(text, sizeof text, " lost: the X server went away or the window was killed\n");
    [[maybe_unused]] const ssize_t n = write(STDERR_FILENO, text, std::strlen(text));
    _exit(kStatusDisplayLost);
}

XErrorHandler previousXErrorHandler = nullptr;

// SDL ends its wait for events by sending an event to the window over a connection of its own.
// When the window is closed at that moment, the server may destroy the window first and refuse
// the event, which Xlib's default handler would turn into an exit with status 1 as the program
// ends. That refusal is harmless; every other error goes where it went before.
int onXError(Display* d, XErrorEvent* e) {
    if (e->request_code == X_SendEvent && e->error_code == BadWindow) return 0;
    return previousXErrorHandler ? previousXErrorHandler(d, e) : 0;
}

// Whether a Wayland display could be found at all: libwayland looks for its socket in
// XDG_RUNTIME_DIR unless it is handed one or an absolute path.
bool waylandFindable() {
    const char* socket = SDL_getenv("WAYLAND_SOCKET");
    const char* display = SDL_getenv("WAYLAND_DISPLAY");
    const char* runtime = SDL_getenv("XDG_RUNTIME_DIR");
    return (socket != nullptr && *socket != '\0') || (display != nullptr && *display == '/') ||
           (runtime != nullptr && *runtime == '/');
}

enum class VideoStart { started, failed, noDisplay };

VideoStart startVideo() {
    if (SDL_WasInit(SDL_INIT_VIDEO)) return VideoStart::started;
    // Presenting through the window surface must stay a plain memory copy; a software GL
    // behind it costs several milliseconds a frame.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // SDL would turn SIGINT and SIGTERM into a request to close the window; they end the
    // program as they end any other, at every point, a message box included.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // A lost server is reported by the IO error handler, not by a SIGPIPE that ends the
    // program without a word.
    std::signal(SIGPIPE, SIG_IGN);
    XSetIOErrorHandler(connectionLost);
    if (!previousXErrorHandler) previousXErrorHandler = XSetErrorHandler(onXError);
    const bool asked = driverAskedFor();
    // Where no Wayland display can be found, SDL's Wayland driver would only have libwayland
    // print its complaint about XDG_RUNTIME_DIR before the message that says what failed: X11
    // is the one driver that can start.
    if (!asked && !waylandFindable()) SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    const bool initialised = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    if (!asked) SDL_SetHint(SDL_HINT_VIDEODRIVER, nullptr);
    if (!initialised) return asked ? VideoStart::failed : VideoStart::noDisplay;
    if (drawsNowhere(SDL_GetCurrentVideoDriver()) && !asked) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return VideoStart::noDisplay;
    }
    return VideoStart::started;
}

std::string noDisplayText() {
    const char* x = SDL_getenv("DISPLAY");
    const char* wayland = SDL_getenv("WAYLAND_DISPLAY");
    std::string text = "No display could be opened: ";
    if (x == nullptr || *x == '\0')
        text += "DISPLAY is not set";
    else
        text += std::string("the X display \"") + x + "\" did not answer";
    if (wayland != nullptr && *wayland != '\0')
        text += std::string(", nor the Wayland display \"") + wayland + "\"";
    return text + ".";
}

} // namespace

bool tryVideo() {
    return startVideo() == VideoStart::started;
}

bool videoDrawsNowhere() {
    return drawsNowhere(SDL_GetCurrentVideoDriver());
}

void ensureVideo() {
    switch (startVideo()) {
    case VideoStart::started:
        return;
    case VideoStart::failed:
        raisePlatform(hrNotAvailable, SDL_GetError());
    case VideoStart::noDisplay:
        // No box can be shown, and trying again to show one only repeats the drivers' noise.
        std::fprintf(stderr, "%s\n", noDisplayText().c_str());
        throw EndProgram{kStatusNoDisplay};
    }
}

void shutdownVideo() {
    SDL_Quit();
}

DesktopMode desktopMode() {
    ensureVideo();
    SDL_DisplayMode m{};
    if (SDL_GetDesktopDisplayMode(0, &m) != 0) raisePlatform(hrNotAvailable, SDL_GetError());
    DesktopMode out;
    out.width = static_cast<uint32_t>(m.w);
    out.height = static_cast<uint32_t>(m.h);
    out.refreshRate = static_cast<uint32_t>(m.refresh_rate);
    switch (m.format) {
    case SDL_PIXELFORMAT_ARGB8888:
        out.layout = PixelLayout::argb32;
        break;
    case SDL_PIXELFORMAT_RGB24:
        out.layout = PixelLayout::rgb24;
        break;
    default:
        out.layout = PixelLayout::xrgb32;
        break; // a 24-bit desktop
    }
    return out;
}

} // namespace kelpa::platform
