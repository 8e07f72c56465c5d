/*
 * Sets up an SDL window, renderer and texture in the caller's rig and tears them down again.
 * openRig stores each handle as soon as it is made and returns false at the first failure without
 * undoing earlier steps. closeRig skips null handles, so it can also release a partly opened rig.
 */
#include "bench/peers/sdl_rig.hpp"

#include "bench/peers/harness.hpp"

#include <cstdio>

namespace peers {

bool openRig(const char* name, bool accelerated, const std::string& texture, SdlRig& rig) {
    auto fail = [&](const char* what) {
        std::fprintf(stderr, "%s: %s: %s\n", name, what, SDL_GetError());
        return false;
    };
    // Hints are read when the renderer or window surface is made, so they come first.
    SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
    // Left to itself SDL shows a software window through an OpenGL texture here; the software
    // ways stay software all the way to the window, as the floor and ours do.
    if (!accelerated) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (!startVideoOnX11(name)) return false;
    rig.window = SDL_CreateWindow(name, 0, 0, 800, 600, accelerated ? SDL_WINDOW_OPENGL : 0);
    if (!rig.window) return fail("SDL_CreateWindow");
    rig.renderer = SDL_CreateRenderer(
        rig.window, -1, accelerated ? SDL_RENDERER_ACCELERATED : SDL_RENDERER_SOFTWARE);
    if (!rig.renderer) return fail("SDL_CreateRenderer");
    SDL_RenderSetVSync(rig.renderer, 0);
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(rig.renderer, &info);
    std::fprintf(stderr, "%s: renderer %s\n", name, info.name);

    SDL_Surface* s = SDL_LoadBMP(texture.c_str());
    if (!s) return fail("SDL_LoadBMP");
    // Black becomes the transparent colour; the key must be set before the texture is made, which
    // turns it into zero alpha.
    SDL_SetColorKey(s, SDL_TRUE, SDL_MapRGB(s->format, 0, 0, 0));
    rig.texture = SDL_CreateTextureFromSurface(rig.renderer, s);
    rig.texW = s->w;
    rig.texH = s->h;
    // Freed before the check, so a failed texture does not leak the surface.
    SDL_FreeSurface(s);
    if (!rig.texture) return fail("SDL_CreateTextureFromSurface");
    SDL_SetTextureBlendMode(rig.texture, SDL_BLENDMODE_BLEND);
    return true;
}

void closeRig(SdlRig& rig) {
    // The texture goes first, because destroying a renderer also frees its textures.
    if (rig.texture) SDL_DestroyTexture(rig.texture);
    if (rig.renderer) SDL_DestroyRenderer(rig.renderer);
    if (rig.window) SDL_DestroyWindow(rig.window);
    rig = {};
    SDL_Quit();
}

} // namespace peers
