// The sprite pass as the program draws it: ten thousand tinted, translucent 8x8 bullets with
// drawSprBsc into an 800x600 frame, per frame. Counters: sprites and pixels drawn.
#include <kelpa/graphics/tarn.hpp>
#include <kelpa/scene/v_tex.hpp>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace kelpa;

namespace {

void SpritePass(benchmark::State& state) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    platform::Window window("bench");
    Tarn tarn;
    tarn.AutoDxInit(window, 800, 600, vbFalse, vbTrue);
    tarn.setSprite();
    V_Tex tex;
    tex.setTex(tarn, std::string(KELPA_SOURCE_DIR) + "/assets/Library/Tex_Mis.bmp");
    const int n = static_cast<int>(state.range(0));
    std::vector<Vec2> pos(n);
    std::vector<Color> col(n);
    uint32_t seed = 12345;
    auto rnd = [&] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
    for (int i = 0; i < n; ++i) {
        pos[i] = {static_cast<float>(rnd() % 8160) / 10.0f - 8,
                  static_cast<float>(rnd() % 6160) / 10.0f - 8};
        col[i] = colorArgb(192, rnd() & 255, rnd() & 255, rnd() & 255);
    }
    const Rect area = makeRect(0, 8, 0, 8);
    d3d::Device& dev = *tarn.getDDD();
    dev.stats = {};
    float drift = 0;
    for (auto _ : state) {
        tarn.DisplayClear(0);
        tarn.SpriteBegin();
        for (int i = 0; i < n; ++i)
            tarn.drawSprBsc(tex, makeVec2(pos[i].x + drift, pos[i].y), area, col[i]);
        tarn.SpriteEnd();
        drift = drift > 4 ? 0 : drift + 0.25f;
        benchmark::DoNotOptimize(dev.backBuffer().data());
    }
    state.counters["sprites/frame"] = static_cast<double>(dev.stats.sprites) / state.iterations();
    state.counters["pixels/frame"] =
        static_cast<double>(dev.stats.spritePixels) / state.iterations();
    state.SetLabel(std::string("route ") + d3d::routeName(dev.vectorRoute())); // KELPA_VECTOR
}
BENCHMARK(SpritePass)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
