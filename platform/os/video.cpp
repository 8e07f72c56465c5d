#include "platform/os/video.hpp"

#include "common/errors.hpp"

#include <SDL2/SDL.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>

namespace kelpa::platform {
namespace {

XErrorHandler previousXErrorHandler = nullptr;

// SDL ends its wait for events by sending an event to the window over a connection of its own.
// When the window is closed at that moment, the server may destroy the window first and refuse
// the event, which Xlib's default handler would turn into an exit with status 1 as the program
// ends. That refusal is harmless; every other error goes where it went before.
int onXError(Display* d, XErrorEvent* e) {
    if (e->request_code == X_SendEvent && e->error_code == BadWindow) return 0;
    return previousXErrorHandler ? previousXErrorHandler(d, e) : 0;
}

} // namespace

bool tryVideo() {
    if (SDL_WasInit(SDL_INIT_VIDEO)) return true;
    if (!previousXErrorHandler) previousXErrorHandler = XSetErrorHandler(onXError);
    // Presenting through the window surface must stay a plain memory copy; a software GL
    // behind it costs several milliseconds a frame.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    // Without a display SDL falls back to a driver that shows nothing, and the program would
    // run unseen for ever; such a driver serves only whoever asks for it by name.
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* asked = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    const bool unseen =
        driver && (SDL_strcmp(driver, "offscreen") == 0 || SDL_strcmp(driver, "dummy") == 0);
    if (unseen && (asked == nullptr || *asked == '\0')) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        SDL_SetError("no display to show a window on (DISPLAY is not set or cannot be reached)");
        return false;
    }
    return true;
}

void ensureVideo() {
    if (!tryVideo()) raisePlatform(hrNotAvailable, SDL_GetError());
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
