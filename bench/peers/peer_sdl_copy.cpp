// SDL's renderer, one SDL_RenderCopyF per sprite with its colour and alpha set on the texture.
#include "bench/peers/harness.hpp"
#include "bench/peers/sdl_rig.hpp"

#ifndef PEER_ACCEL
// Unless the build defines it, the program runs on SDL's software renderer; a nonzero value
// switches both the reported name and the renderer that openRig asks for.
#define PEER_ACCEL 0
#endif

int main(int argc, char** argv) {
    using namespace peers;
    const char* name = PEER_ACCEL ? "sdl_accel_copy" : "sdl_soft_copy";
    SdlRig rig;
    if (!openRig(name, PEER_ACCEL != 0, texturePath(argc, argv), rig)) return 1;
    const SDL_Rect src{0, 0, kSize, kSize};
    for (const int n : counts(argc, argv)) {
        const std::vector<Seed> seeds = makeSeeds(n);
        measure(name, n, [&](int frame) {
            SDL_PumpEvents();
            SDL_SetRenderDrawColor(rig.renderer, 0, 0, 0, 255);
            SDL_RenderClear(rig.renderer);
            for (const Seed& s : seeds) {
                const Pos p = place(s, frame);
                const SDL_FRect dst{p.x, p.y, kSize, kSize};
                // Colour and alpha modulation are state of the shared texture, not arguments of
                // the copy, so both are set ahead of each copy; otherwise a sprite would take the
                // tint of the one before it.
                SDL_SetTextureColorMod(rig.texture, s.r, s.g, s.b);
                SDL_SetTextureAlphaMod(rig.texture, kAlpha);
                SDL_RenderCopyF(rig.renderer, rig.texture, &src, &dst);
            }
            SDL_RenderPresent(rig.renderer);
        });
    }
    closeRig(rig);
    return 0;
}
