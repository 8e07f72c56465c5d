// The sprite pass as the program draws it: ten thousand tinted, translucent 8x8 bullets with
// drawSprBsc into an 800x600 frame, per frame. Counters: sprites and pixels drawn.
#include "sprite_scene.hpp"

#include <benchmark/benchmark.h>

#include <string>

using namespace kelpa;

namespace {

void SpritePass(benchmark::State& state) {
    bench::useOffscreenVideo();
    bench::SpriteScene scene(static_cast<int>(state.range(0)));
    d3d::Device& dev = scene.device();
    dev.stats = {};
    for (auto _ : state) {
        scene.frame();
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
