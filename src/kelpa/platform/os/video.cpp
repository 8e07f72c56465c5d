#include <kelpa/platform/os/video.hpp>

#include <kelpa/common/errors.hpp>
#include <kelpa/platform/os/video_system.hpp>

#include <SDL2/SDL.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace kelpa::platform {
namespace {

constexpr int kStatusNoDisplay = 1; // as every other failure ends

// Drivers that draw nowhere: for tests and for users who name them, never taken on SDL's own.
bool drawsNowhere(const char* driver) {
    return driver == nullptr || std::strcmp(driver, "offscreen") == 0 ||
           std::strcmp(driver, "dummy") == 0;
}

bool driverAskedFor() {
    const char* asked = SDL_GetHint(SDL_HINT_VIDEODRIVER); // SDL_VIDEODRIVER included
    return asked != nullptr && *asked != '\0';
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
    prepareWindowSystem();
    const bool asked = driverAskedFor();
    // A driver the window system prefers when none is asked for, for this start only.
    const char* preferred = asked ? nullptr : preferredDriver();
    if (preferred) SDL_SetHint(SDL_HINT_VIDEODRIVER, preferred);
    const bool initialised = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    if (preferred) SDL_SetHint(SDL_HINT_VIDEODRIVER, nullptr);
    if (!initialised) return asked ? VideoStart::failed : VideoStart::noDisplay;
    if (drawsNowhere(SDL_GetCurrentVideoDriver()) && !asked) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return VideoStart::noDisplay;
    }
    return VideoStart::started;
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
