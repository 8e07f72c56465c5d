// The desktop's side of starting video: X11's error handlers and what to say without a display.
#include <kelpa/platform/os/video_system.hpp>

#include <SDL2/SDL.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>

#include <csignal>
#include <cstring>
#include <string>
#include <unistd.h>

namespace kelpa::platform {
namespace {

constexpr int kStatusDisplayLost = 1; // as every other failure ends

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

} // namespace

// Where no Wayland display can be found, SDL's Wayland driver would only have libwayland print
// its complaint about XDG_RUNTIME_DIR before the message that says what failed: X11 is the one
// driver that can start.
const char* preferredDriver() {
    return waylandFindable() ? nullptr : "x11";
}

void prepareWindowSystem() {
    // A lost server is reported by the IO error handler, not by a SIGPIPE that ends the
    // program without a word.
    std::signal(SIGPIPE, SIG_IGN);
    XSetIOErrorHandler(connectionLost);
    if (!previousXErrorHandler) previousXErrorHandler = XSetErrorHandler(onXError);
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

} // namespace kelpa::platform
