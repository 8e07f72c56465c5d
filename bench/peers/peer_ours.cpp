// The Kelpa core: the graphics core's own sprite calls, presented without the frame pacing
// of Flip.
#include "bench/peers/harness.hpp"

#include <kelpa/graphics/tarn.hpp>
#include <kelpa/platform/os/window.hpp>
#include <kelpa/scene/v_tex.hpp>

#include <SDL2/SDL.h>

#include <exception>

int main(int argc, char** argv) {
    using namespace peers;
    try {
        kelpa::platform::Window window("peers ours");
        kelpa::Tarn tarn;
        tarn.AutoDxInit(window, kWidth, kHeight, kelpa::vbFalse, kelpa::vbTrue);
        tarn.setSprite();
        window.show();
        // Every peer sits at the top left, for screenshots. SDL takes the shown window to be at
        // 0,0 already and would skip the move, so it is nudged away first.
        SDL_SetWindowPosition(SDL_GetWindowFromID(window.windowId()), 1, 1);
        SDL_SetWindowPosition(SDL_GetWindowFromID(window.windowId()), 0, 0);
        kelpa::V_Tex tex;
        tex.setTex(tarn, texturePath(argc, argv));
        const kelpa::Rect area = kelpa::makeRect(0, kSize, 0, kSize);
        kelpa::d3d::Device& device = *tarn.getDDD();
        std::fprintf(stderr, "ours: route %s\n", kelpa::d3d::routeName(device.vectorRoute()));
        for (const int n : counts(argc, argv)) {
            const std::vector<Seed> seeds = makeSeeds(n);
            measure("ours", n, [&](int frame) {
                window.doEvents();
                tarn.DisplayClear(0);
                tarn.SpriteBegin();
                for (const Seed& s : seeds) {
                    const Pos p = place(s, frame);
                    tarn.drawSprBsc(tex, kelpa::makeVec2(p.x, p.y), area,
                                    kelpa::colorArgb(kAlpha, s.r, s.g, s.b));
                }
                tarn.SpriteEnd();
                device.Present();
            });
            reportChecksum("ours", n, device.backBuffer().data());
        }
    } catch (const kelpa::EndProgram& end) {
        return end.status;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ours: %s\n", e.what());
        return 1;
    }
    return 0;
}
