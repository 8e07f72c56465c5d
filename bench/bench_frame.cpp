// One whole frame of the program at steady state, through the frame steps, presented to an
// offscreen window: what a frame costs, and that it allocates nothing.
#include "app/field.hpp"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>

namespace {
std::atomic<uint64_t> allocations{0};
}

// The replaced pair both use malloc and free; GCC cannot see that they match.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

using namespace kelpa;

namespace {

void frameSteps(Field& f) {
    f.Core.DisplayClear(0);
    f.Core.SceneBegin();
    f.Draw_3D();
    f.Core.SceneEnd();
    f.Core.SpriteBegin();
    f.Draw_Mis();
    f.Make_Mis();
    f.Act_Mis();
    f.Draw_Case();
    f.Core.SpriteEnd();
    f.Core.getDDD()->Present(); // unpaced: Flip would wait out the 0.01 s
}

void WholeFrame(benchmark::State& state) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    auto field = std::make_unique<Field>();
    Field& f = *field;
    f.Core.AutoDxInit(f.Form, 800, 600, vbFalse, vbTrue);
    f.MisTex.setTex(f.Core, std::string(KELPA_SOURCE_DIR) + "/assets/Library/Tex_Mis.bmp");
    f.Core.setSprite();
    f.MisStep = 0.7f;
    for (int i = 0; i < 2000; ++i) frameSteps(f); // the table at its fullest
    const uint64_t before = allocations.load();
    for (auto _ : state) frameSteps(f);
    int live = 0;
    for (const MisData& m : f.Mis) live += m.Used != vbFalse;
    state.counters["live"] = live;
    state.counters["allocs/frame"] =
        static_cast<double>(allocations.load() - before) / static_cast<double>(state.iterations());
}
BENCHMARK(WholeFrame)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
