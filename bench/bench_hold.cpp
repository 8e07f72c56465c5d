// What holding the back buffer costs: the program's sprite pass (7,000 tinted 8x8 bullets, a
// clear, one read of the words a frame) with and without a V_Tex holding the render target,
// side by side in interleaved rounds. The holder reads its one word through its SurfaceRef,
// the free pass through the device; each round times kFrames frames of one kind.
// Counters: the median microseconds a frame of each kind, and their ratio.
#include "sprite_scene.hpp"

#include <kelpa/scene/v_tex.hpp>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

using namespace kelpa;

namespace {

constexpr int kRounds = 15, kFrames = 200;

double median(std::vector<double> v) {
    std::ranges::sort(v);
    return v[v.size() / 2];
}

void HoldCost(benchmark::State& state) {
    bench::useOffscreenVideo();
    bench::SpriteScene scene(static_cast<int>(state.range(0)));
    Tarn& tarn = scene.tarn;
    d3d::Device& dev = scene.device();
    auto frame = [&] { scene.frame(); };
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
