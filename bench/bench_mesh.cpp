// Frames of the triangle pipeline at 800x600, one benchmark per scene of bench/peers/mesh_scenes:
// a lit, textured sphere of ten thousand triangles seen from outside (about half of them face
// the eye), the same with fog and blending, a quad over the whole frame with and without
// texture for the fill rate, and 100,000 small triangles, unlit and lit, for the set-up rate.
// scripts/bench_peers.sh mesh draws the same scenes beside Mesa's llvmpipe.
#include "bench/peers/mesh_scenes.hpp"
#include <kelpa/platform/os/window.hpp>
#include <kelpa/platform/utility/mesh.hpp>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

using namespace kelpa;
namespace scenes = peers::mesh;

namespace {

// `threads`: the drawing threads, 0 for one per processor.
void frame(benchmark::State& state, scenes::Scene scene, int64_t threads) {
    platform::Window window{"bench"};
    d3d::Device dev(scenes::presentParameters(), d3d::CREATE_SOFTWARE_VERTEXPROCESSING, &window);
    dev.drawThreads = uint32_t(threads);
    scenes::applyScene(dev, scene);
    const d3d::Mesh mesh(scenes::geometryOf(scene));
    dev.stats = {};
    for (auto _ : state) {
        dev.Clear(0, nullptr, d3d::CLEAR_TARGET | d3d::CLEAR_ZBUFFER, 0, 1, 0);
        dev.BeginScene();
        mesh.DrawSubset(dev, 0);
        dev.EndScene();
        benchmark::DoNotOptimize(dev.backBuffer().data());
    }
    const double frames = double(state.iterations());
    state.counters["faces"] = mesh.GetNumFaces();
    state.counters["triangles"] = double(dev.stats.triangles) / frames;
    state.counters["trianglePixels"] = double(dev.stats.trianglePixels) / frames;
    state.counters["frames"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    state.SetLabel(std::string("route ") + d3d::routeName(dev.vectorRoute())); // KELPA_VECTOR
}

void SphereFrame(benchmark::State& state) {
    frame(state, scenes::Scene::sphere, state.range(0));
}
BENCHMARK(SphereFrame)->ArgName("threads")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// The longest pixel path: texture, specular, fog and blending.
void SphereFrameFogBlend(benchmark::State& state) {
    frame(state, scenes::Scene::sphereFogBlend, state.range(0));
}
BENCHMARK(SphereFrameFogBlend)->ArgName("threads")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// Pixels with little set-up.
void FullFrameQuad(benchmark::State& state) {
    frame(state, state.range(0) ? scenes::Scene::quadTextured : scenes::Scene::quadPlain,
          state.range(1));
}
BENCHMARK(FullFrameQuad)
    ->ArgNames({"textured", "threads"})
    ->ArgsProduct({{1, 0}, {1, 0}})
    ->Unit(benchmark::kMillisecond);

// Set-up with few pixels.
void SmallTriangles(benchmark::State& state) {
    frame(state, state.range(0) ? scenes::Scene::smallLit : scenes::Scene::smallUnlit,
          state.range(1));
}
BENCHMARK(SmallTriangles)
    ->ArgNames({"lit", "threads"})
    ->ArgsProduct({{0, 1}, {1, 0}})
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
