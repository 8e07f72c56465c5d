#include "common/platform/sdl_video.hpp"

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

} // namespace kelpa::platform
