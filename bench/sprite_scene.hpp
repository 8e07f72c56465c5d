#pragma once
// The program's sprite pass as the sprite benchmarks draw it: n tinted, translucent 8x8
// bullets at fixed random places in an 800x600 frame, drawn with drawSprBsc, the whole field
// drifting a quarter of a pixel a frame.
#include <kelpa/graphics/tarn.hpp>
#include <kelpa/scene/v_tex.hpp>

#include <cstdlib>
#include <string>
#include <vector>

namespace kelpa::bench {

struct SpriteScene {
    platform::Window window{"bench"};
    Tarn tarn;
    V_Tex tex;
    std::vector<Vec2> pos;
    std::vector<Color> col;
    float drift = 0;

    explicit SpriteScene(int n) : pos(n), col(n) {
        tarn.AutoDxInit(window, 800, 600, vbFalse, vbTrue);
        tarn.setSprite();
        tex.loadTex(tarn, std::string(KELPA_SOURCE_DIR) + "/assets/Library/Tex_Mis.bmp");
        uint32_t seed = 12345;
        auto rnd = [&] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
        for (int i = 0; i < n; ++i) {
            pos[i] = {static_cast<float>(rnd() % 8160) / 10.0f - 8,
                      static_cast<float>(rnd() % 6160) / 10.0f - 8};
            col[i] = colorArgb(192, rnd() & 255, rnd() & 255, rnd() & 255);
        }
    }

    d3d::Device& device() { return *tarn.getDDD(); }

    // One frame: a clear and every sprite, the drift moved on.
    void frame() {
        const Rect area = makeRect(0, 8, 0, 8);
        tarn.DisplayClear(0);
        tarn.SpriteBegin();
        for (size_t i = 0; i < pos.size(); ++i)
            tarn.drawSprBsc(tex, makeVec2(pos[i].x + drift, pos[i].y), area, col[i]);
        tarn.SpriteEnd();
        drift = drift > 4 ? 0 : drift + 0.25f;
    }
};

// The offscreen driver, unless the caller's environment names another.
inline void useOffscreenVideo() {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
}

} // namespace kelpa::bench
