// Time per frame of the sprite pass on each vector route this build has, at 1,000, 10,000 and
// 100,000 bullets (the program's 8x8 sprites, tinted and translucent, in an 800x600 frame):
// rounds interleave the routes and the counts, and each figure is the median of its rounds.
// Built for the desktop (beside the other benchmarks) and as a page (scripts/bench_web.sh runs
// both on one processor). Writes one line per count and route:
//   sprites N route NAME median MS ms
#include <kelpa/graphics/tarn.hpp>
#include <kelpa/platform/device/device.hpp>
#include <kelpa/platform/os/services.hpp>
#include <kelpa/platform/os/window.hpp>
#include <kelpa/scene/v_tex.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace kelpa;

namespace {

constexpr int kRounds = 9, kWarmUpSeconds = 3;
// Bullets per frame, and frames per round: a round of some milliseconds at every count, well
// above the page's clock steps (0.1 ms in Chromium).
constexpr int kCounts[] = {1000, 10000, 100000};
constexpr int kFramesPerRound[] = {40, 10, 3};

volatile uint32_t sink = 0;

struct Scene {
    std::vector<Vec2> place;
    std::vector<Color> colour;
};

Scene scatter(int n) {
    Scene s;
    uint32_t seed = 12345;
    auto rnd = [&] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
    for (int i = 0; i < n; ++i) {
        s.place.push_back({static_cast<float>(rnd() % 8160) / 10.0f - 8,
                           static_cast<float>(rnd() % 6160) / 10.0f - 8});
        s.colour.push_back(colorArgb(192, rnd() & 255, rnd() & 255, rnd() & 255));
    }
    return s;
}

// Milliseconds per frame over one round.
double round(Tarn& tarn, V_Tex& tex, const Scene& s, int frames) {
    d3d::Device& dev = *tarn.getDDD();
    using clock = std::chrono::steady_clock;
    const Rect area = makeRect(0, 8, 0, 8);
    const auto start = clock::now();
    for (int f = 0; f < frames; ++f) {
        tarn.DisplayClear(0);
        tarn.SpriteBegin();
        const float drift = 0.25f * static_cast<float>(f % 16);
        for (size_t i = 0; i < s.place.size(); ++i)
            tarn.drawSprBsc(tex, makeVec2(s.place[i].x + drift, s.place[i].y), area, s.colour[i]);
        tarn.SpriteEnd();
        // Reading the frame lands what is still batched, as presenting it would.
        sink = sink + dev.backBuffer().data()[0];
    }
    return std::chrono::duration<double, std::milli>(clock::now() - start).count() / frames;
}

void measure() {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    platform::Window window("Kelpa sprite routes");
    Tarn tarn;
    tarn.AutoDxInit(window, 800, 600, vbFalse, vbTrue);
    tarn.setSprite();
    V_Tex tex;
    tex.setTex(tarn, platform::appPath() + "/Library/Tex_Mis.bmp");
    d3d::Device& dev = *tarn.getDDD();

    std::vector<d3d::VectorRoute> routes;
    for (auto r : {d3d::VectorRoute::scalar, d3d::VectorRoute::sse2, d3d::VectorRoute::avx2,
                   d3d::VectorRoute::avx512, d3d::VectorRoute::simd128})
        if (d3d::routeAvailable(r)) routes.push_back(r);
    std::vector<Scene> scenes;
    for (int n : kCounts)
        scenes.push_back(scatter(n));

    // Warm up first: the page's engine runs new code in a baseline compiler until its
    // optimising one has caught up, in the background.
    const auto warm = std::chrono::steady_clock::now() + std::chrono::seconds(kWarmUpSeconds);
    while (std::chrono::steady_clock::now() < warm)
        for (size_t c = 0; c < scenes.size(); ++c)
            for (d3d::VectorRoute route : routes) {
                dev.setVectorRoute(route);
                round(tarn, tex, scenes[c], 1);
            }

    // times[count][route]: one figure per round.
    std::vector<std::vector<std::vector<double>>> times(
        std::size(kCounts), std::vector<std::vector<double>>(routes.size()));
    for (int r = 0; r < kRounds; ++r)
        for (size_t c = 0; c < scenes.size(); ++c)
            for (size_t k = 0; k < routes.size(); ++k) {
                // Alternate the order of the routes from round to round.
                const size_t route = r % 2 ? routes.size() - 1 - k : k;
                dev.setVectorRoute(routes[route]);
                times[c][route].push_back(round(tarn, tex, scenes[c], kFramesPerRound[c]));
            }
    for (size_t c = 0; c < scenes.size(); ++c)
        for (size_t k = 0; k < routes.size(); ++k) {
            std::vector<double>& t = times[c][k];
            std::nth_element(t.begin(), t.begin() + t.size() / 2, t.end());
            std::printf("sprites %d route %s median %.3f ms\n", kCounts[c],
                        d3d::routeName(routes[k]), t[t.size() / 2]);
        }
    std::fflush(stdout);
}

} // namespace

int main() {
    return platform::runReported(measure);
}
