// What holding the back buffer costs: the program's sprite pass (7,000 tinted 8x8 bullets, a
// clear, one read of the words a frame) with and without a V_Tex holding the render target,
// side by side in interleaved rounds. The holder reads its one word through its SurfaceRef,
// the free pass through the device; each round times kFrames frames of one kind.
// Counters: the median microseconds a frame of each kind, and their ratio.
#include <kelpa/graphics/tarn.hpp>
#include <kelpa/scene/v_tex.hpp>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

using namespace kelpa;

namespace {

constexpr int kRounds = 15, kFrames = 200;

double median(std::vector<double> v) {
    std::ranges::sort(v);
    return v[v.size() / 2];
}

void HoldCost(benchmark::State& state) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    platform::Window window("bench");
    Tarn tarn;
    tarn.AutoDxInit(window, 800, 600, vbFalse, vbTrue);
    tarn.setSprite();
    V_Tex tex;
    tex.loadTex(tarn, std::string(KELPA_SOURCE_DIR) + "/assets/Library/Tex_Mis.bmp");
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
    float drift = 0;
    auto frame = [&] {
        tarn.DisplayClear(0);
        tarn.SpriteBegin();
        for (int i = 0; i < n; ++i)
            tarn.drawSprBsc(tex, makeVec2(pos[i].x + drift, pos[i].y), area, col[i]);
        tarn.SpriteEnd();
        drift = drift > 4 ? 0 : drift + 0.25f;
    };
    // Microseconds a frame over one round, with the back buffer held or not.
    auto round = [&](bool held) {
        V_Tex holder;
        if (held) holder.setBackBuffer(tarn);
        const auto start = std::chrono::steady_clock::now();
        for (int f = 0; f < kFrames; ++f) {
            frame();
            benchmark::DoNotOptimize(held ? holder.getBackB()->at(400, 300)
                                          : dev.backBuffer().at(400, 300));
        }
        const std::chrono::duration<double, std::micro> took =
            std::chrono::steady_clock::now() - start;
        return took.count() / kFrames;
    };
    std::vector<double> free, held;
    for (auto _ : state) {
        round(false); // warm
        for (int r = 0; r < kRounds; ++r) {
            const bool heldFirst = r % 2 == 1;
            (heldFirst ? held : free).push_back(round(heldFirst));
            (heldFirst ? free : held).push_back(round(!heldFirst));
        }
    }
    state.counters["us/frame free"] = median(free);
    state.counters["us/frame held"] = median(held);
    state.counters["held/free"] = median(held) / median(free);
}
BENCHMARK(HoldCost)->Arg(7000)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
