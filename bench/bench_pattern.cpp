// One frame of the pattern at steady state: emit, move, and the table scan that drawing
// makes, beside a floor loop over the same slots that only adds the velocities.
#include "app/field.hpp"

#include <benchmark/benchmark.h>

#include <memory>

using namespace kelpa;

namespace {

std::unique_ptr<Field> steadyField() {
    auto f = std::make_unique<Field>();
    f->MisStep = 0.7f;
    for (int i = 0; i < 2000; ++i) {
        f->Make_Mis();
        f->Act_Mis();
    }
    return f;
}

void PatternFrame(benchmark::State& state) {
    auto f = steadyField();
    int64_t live = 0;
    for (auto _ : state) {
        int n = 0;
        for (const MisData& m : f->Mis)
            n += m.Used != vbFalse; // the scan of drawing
        benchmark::DoNotOptimize(n);
        f->Make_Mis();
        f->Act_Mis();
        live = n;
    }
    state.counters["live"] = static_cast<double>(live);
}
BENCHMARK(PatternFrame);

// The floor: the same slots, only the additions and the bound tests, no checks.
void PatternFloor(benchmark::State& state) {
    auto f = steadyField();
    for (auto _ : state) {
        int n = 0;
        for (MisData& m : f->Mis) {
            if (!m.Used) continue;
            ++n;
            m.X += m.VecX;
            m.Y += m.VecY;
            // Keep the population steady: wrap instead of freeing.
            if (outsideClientArea(m)) m.X = m.Y = 300;
        }
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(PatternFloor);

} // namespace

BENCHMARK_MAIN();
