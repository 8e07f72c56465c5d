// The sprite pass as the program draws it: tinted, translucent 8x8 bullets with drawSprBsc into
// an 800x600 frame, per frame; 1,000, 10,000 and 100,000 of them, each on k = 1, 2, 3 and 4
// drawing threads pinned to the first k processors the benchmark may run on. Wall time and the
// whole process's CPU time; counters: sprites and pixels drawn. For rounds in turn:
//   bench_sprites --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
#include "bench/pinned.hpp"
#include "sprite_scene.hpp"

#include <benchmark/benchmark.h>

#include <string>

using namespace kelpa;

namespace {

// state.range(0): sprites a frame; state.range(1): processors and drawing threads.
void SpritePass(benchmark::State& state) {
    kelpa::bench::useOffscreenVideo();
    const auto cores = size_t(state.range(1));
    const ::bench::Pinned pinned(cores);
    if (!pinned.ok()) {
        state.SkipWithError("fewer processors allowed than asked for");
        return;
    }
    kelpa::bench::SpriteScene scene(static_cast<int>(state.range(0)));
    d3d::Device& dev = scene.device();
    dev.drawThreads = uint32_t(cores);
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
BENCHMARK(SpritePass)
    ->ArgNames({"sprites", "cores"})
    ->ArgsProduct({{1000, 10000, 100000}, {1, 2, 3, 4}})
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
