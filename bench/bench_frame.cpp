// One whole frame of the program at steady state, as its loop runs it, presented to an
// offscreen window: what a frame costs, and that it allocates nothing; and what it costs after
// the rest the pacing takes between frames.
#include "app/field.hpp"
#include <kelpa/platform/os/services.hpp>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>

#include <unistd.h>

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
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    operator delete(p);
}

using namespace kelpa;

namespace {

// A clock a second ahead at every read, so the pacing never waits: the frame runs unpaced.
struct RacingClock final : platform::Clock {
    float now = 1000;
    float secondsSinceMidnight() override { return now += 1.0f; }
};

// The program's field with its table at its fullest, drawing into an offscreen window.
std::unique_ptr<Field> steadyField() {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    auto field = std::make_unique<Field>();
    Field& f = *field;
    f.Core.AutoDxInit(f.Form, kClientWidth, kClientHeight, vbFalse, vbTrue);
    f.MisTex.setTex(f.Core, std::string(KELPA_SOURCE_DIR) + "/assets/Library/Tex_Mis.bmp");
    f.Core.setSprite();
    f.MisStep = 0.7f;
    for (int i = 0; i < 2000; ++i)
        f.Frame();
    return field;
}

void WholeFrame(benchmark::State& state) {
    RacingClock clock;
    platform::ScopedService<platform::Clock> useClock(clock);
    auto field = steadyField();
    Field& f = *field;
    const uint64_t before = allocations.load();
    for (auto _ : state)
        f.Frame();
    int live = 0;
    for (const MisData& m : f.Mis)
        live += m.Used != vbFalse;
    state.counters["live"] = live;
    state.counters["allocs/frame"] =
        static_cast<double>(allocations.load() - before) / static_cast<double>(state.iterations());
}
BENCHMARK(WholeFrame)->Unit(benchmark::kMillisecond);

// The same frame after the thread has slept for the argument's microseconds, as the paced
// program does between frames (about 9 ms at 100 frames a second): the sleep is not timed,
// what it costs the frame that follows (caches and clocks that went cold) is.
void RestedFrame(benchmark::State& state) {
    RacingClock clock;
    platform::ScopedService<platform::Clock> useClock(clock);
    auto field = steadyField();
    const auto rest = static_cast<useconds_t>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        usleep(rest);
        state.ResumeTiming();
        field->Frame();
    }
}
BENCHMARK(RestedFrame)
    ->Arg(0)
    ->Arg(1000)
    ->Arg(9000)
    ->Iterations(500)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
