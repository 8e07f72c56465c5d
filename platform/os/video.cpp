#include "platform/os/video.hpp"

#include "common/errors.hpp"

#include <SDL2/SDL.h>

namespace kelpa::platform {

bool tryVideo() {
    if (SDL_WasInit(SDL_INIT_VIDEO)) return true;
    // Presenting through the window surface must stay a plain memory copy; a software GL
    // behind it costs several milliseconds a frame.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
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
