// Frames of the triangle pipeline, one benchmark per scene of bench/peers/mesh_scenes: a lit,
// textured sphere of ten thousand triangles seen from outside (about half of them face the eye),
// the same with fog and blending, a quad over the whole frame with and without texture for the
// fill rate, and 100,000 and 1,000,000 small triangles, unlit and lit, for the set-up rate.
// Each at 800x600, the pixel-heavy ones (the quads, the fogged sphere) also at 1920x1080 and
// 3840x2160; each on k = 1, 2, 3 and 4 drawing threads pinned to the first k processors the
// benchmark may run on, and on the device's default (cores=0: every allowed processor). Wall
// time and the whole process's CPU time. scripts/bench_peers.sh mesh draws the same scenes
// beside Mesa's llvmpipe given the same processors.
#include "bench/peers/mesh_scenes.hpp"
#include "bench/pinned.hpp"
#include <kelpa/platform/os/window.hpp>
#include <kelpa/platform/utility/mesh.hpp>

#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace kelpa;
using bench::allowedProcessors;
using bench::Pinned;
namespace scenes = peers::mesh;

namespace {

constexpr scenes::Size kSizes[] = {{800, 600}, {1920, 1080}, {3840, 2160}};

// state.range(0): the processors and drawing threads, 0 for the device's default over every
// allowed processor; state.range(1): the size, an index into kSizes.
void frame(benchmark::State& state, scenes::Scene scene) {
    const auto cores = size_t(state.range(0));
    const scenes::Size size = kSizes[state.range(1)];
    const Pinned pinned(cores);
    if (!pinned.ok()) {
        state.SkipWithError("fewer processors allowed than asked for");
        return;
    }
    platform::Window window{"bench"};
    d3d::Device dev(scenes::presentParameters(size), d3d::CREATE_SOFTWARE_VERTEXPROCESSING,
                    &window);
    dev.drawThreads = uint32_t(cores);
    scenes::applyScene(dev, scene, size);
    const d3d::Mesh mesh(scenes::geometryOf(scene, size));
    dev.stats = {};
    for (auto _ : state) {
        dev.Clear(0, nullptr, d3d::CLEAR_TARGET | d3d::CLEAR_ZBUFFER, 0, 1, 0);
        dev.BeginScene();
        mesh.DrawSubset(dev, 0);
        dev.EndScene();
        benchmark::DoNotOptimize(dev.backBuffer().data());
    }
    const double frames = double(state.iterations());
    state.counters["processors"] = double(cores ? cores : allowedProcessors().size());
    state.counters["faces"] = mesh.GetNumFaces();
    state.counters["triangles"] = double(dev.stats.triangles) / frames;
    state.counters["trianglePixels"] = double(dev.stats.trianglePixels) / frames;
    state.counters["frames"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    state.SetLabel(std::string("route ") + d3d::routeName(dev.vectorRoute())); // KELPA_VECTOR
}

void registerScene(const scenes::SceneInfo& info) {
    auto* b = benchmark::RegisterBenchmark(
        info.name, [scene = info.scene](benchmark::State& s) { frame(s, scene); });
    b->ArgNames({"cores", "size"});
    const int sizes = scenes::pixelHeavy(info.scene) ? int(std::size(kSizes)) : 1;
    for (int size = 0; size < sizes; ++size)
        for (const int cores : {1, 2, 3, 4, 0})
            b->Args({cores, size});
    b->UseRealTime()->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
    if (info.scene == scenes::Scene::smallUnlitMillion ||
        info.scene == scenes::Scene::smallLitMillion)
        b->MinTime(1.0);
}

// The processor's name, for the figures.
std::string processorName() {
    std::ifstream in("/proc/cpuinfo");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
    return "unknown";
}

} // namespace

int main(int argc, char** argv) {
    for (const scenes::SceneInfo& info : scenes::kScenes)
        registerScene(info);
    benchmark::Initialize(&argc, argv);
    benchmark::AddCustomContext("processor", processorName());
    benchmark::AddCustomContext("allowed processors", std::to_string(allowedProcessors().size()));
    benchmark::AddCustomContext("sizes", "size=0: 800x600, 1: 1920x1080, 2: 3840x2160");
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
