#pragma once
// Timing shared by the mesh peers: the same warm-up, frame counts and report line for every
// way, so the programs differ only in how they draw.
#include "bench/peers/harness.hpp"
#include "bench/peers/mesh_scenes.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace peers::mesh {

// The scenes named among the arguments, else all of them.
inline std::vector<SceneInfo> scenesFrom(int argc, char** argv) {
    std::vector<SceneInfo> out;
    for (const SceneInfo& s : kScenes)
        for (int i = 1; i < argc; ++i)
            if (std::strcmp(argv[i], s.name) == 0) out.push_back(s);
    if (out.empty()) out.assign(std::begin(kScenes), std::end(kScenes));
    return out;
}

// The frame's size: PEERS_SIZE as WIDTHxHEIGHT, else 800x600.
inline Size frameSize() {
    Size size;
    unsigned w = 0, h = 0;
    if (const char* s = std::getenv("PEERS_SIZE");
        s && std::sscanf(s, "%ux%u", &w, &h) == 2 && w > 0 && h > 0 && w <= 8192 && h <= 8192)
        size = {w, h};
    return size;
}

// Timed frames of a scene, about a second's worth at the speeds seen; PEERS_FRAMES overrides.
inline int meshFrames(Scene s) {
    if (const char* f = std::getenv("PEERS_FRAMES"); f && std::atoi(f) > 0) return std::atoi(f);
    if (s == Scene::smallUnlitMillion || s == Scene::smallLitMillion) return 4;
    return s == Scene::smallUnlit || s == Scene::smallLit ? 20 : 100;
}

// Runs warm-up and timed frames of `frame()` and prints "way scene wall_ms cpu_ms", both per
// frame, the scene's name followed by @WIDTHxHEIGHT where the size is not 800x600; `shot()` then
// puts the last frame on screen for PEERS_SHOT_DIR.
template <class Frame, class Shot>
void measureScene(const char* way, const SceneInfo& s, Frame&& frame, Shot&& shot) {
    for (int i = 0; i < kWarmup; ++i)
        frame();
    const int frames = meshFrames(s.scene);
    const double wall0 = wallSeconds(), cpu0 = processSeconds();
    for (int i = 0; i < frames; ++i)
        frame();
    const double wall = wallSeconds() - wall0, cpu = processSeconds() - cpu0;
    const Size size = frameSize();
    char name[96];
    if (size.width != Size{}.width || size.height != Size{}.height)
        std::snprintf(name, sizeof name, "%s@%ux%u", s.name, size.width, size.height);
    else
        std::snprintf(name, sizeof name, "%s", s.name);
    std::printf("%s %s %.3f %.3f\n", way, name, wall * 1000.0 / frames, cpu * 1000.0 / frames);
    std::fflush(stdout);
    if (std::getenv("PEERS_SHOT_DIR")) {
        shot();
        maybeShot((std::string(way) + "_" + name).c_str(), 0);
    }
}

} // namespace peers::mesh
