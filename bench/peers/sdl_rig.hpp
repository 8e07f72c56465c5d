#pragma once
// Window, unpaced renderer and colour-keyed texture for the SDL renderer peers.
#include <SDL2/SDL.h>

#include <string>

namespace peers {

struct SdlRig {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    int texW = 0, texH = 0;
};

// `accelerated` picks SDL_RENDERER_ACCELERATED over SDL_RENDERER_SOFTWARE. False on failure,
// with the reason on stderr.
bool openRig(const char* name, bool accelerated, const std::string& texture, SdlRig& rig);
void closeRig(SdlRig& rig);

} // namespace peers
