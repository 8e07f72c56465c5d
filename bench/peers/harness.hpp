#pragma once
// What every peer program shares: the same sprites moving the same way, the same timing and
// the same report line, so the programs differ only in how they draw.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <initializer_list>
#include <string>
#include <vector>

namespace peers {

inline constexpr int kWidth = 800, kHeight = 600, kSize = 8;
inline constexpr int kAlpha = 192;
// Sprites stay wholly inside the frame, so that the floor loop needs no clipping.
inline constexpr float kSpanX = kWidth - kSize, kSpanY = kHeight - kSize;

struct Seed {
    float x, y, dx, dy;
    uint8_t r, g, b;
};

// The same deterministic sprites for every program and every run.
std::vector<Seed> makeSeeds(int n);

inline float wrap(float v, float span) {
    return v - span * std::floor(v / span);
}

struct Pos {
    float x, y;
};
inline Pos place(const Seed& s, int frame) {
    return {wrap(s.x + s.dx * static_cast<float>(frame), kSpanX),
            wrap(s.y + s.dy * static_cast<float>(frame), kSpanY)};
}

// Vector routes, widest first. KELPA_VECTOR=avx512|avx2|sse2|scalar forces one, here as in the
// Kelpa device, so that every way of a run uses the same reach.
enum class Route { avx512, avx2, sse2, scalar };
const char* routeName(Route r);
// The route forced by KELPA_VECTOR, else the widest of `offered` the processor has; says which on
// stderr. Ends the program when the forced one is not offered or not available.
Route pickRoute(const char* name, std::initializer_list<Route> offered);

// Prints "name N checksum X" on stderr: a hash of the colour of every pixel of the last frame
// (top byte left out), so that ways which should draw the same pixels can be compared.
void reportChecksum(const char* name, int n, const uint32_t* frame);

// The 8x8 corner of the bitmap as the Kelpa device holds it: ARGB, alpha 0 where the texel is
// the colour key (black), 255 elsewhere. False, with SDL's reason, when it cannot be read.
bool loadCorner(const std::string& path, uint32_t (&argb)[kSize * kSize]);

// SDL's video on the X server of DISPLAY; false, with the reason on stderr, when it cannot be
// had. SDL would otherwise fall back to a driver that presents nowhere, and the way would time
// frames that nobody sees.
bool startVideoOnX11(const char* name);

// The bullet bitmap: the first argument, else the copy in the source tree.
std::string texturePath(int argc, char** argv);

// Sprite counts to run: the numbers among the arguments, else 1000, 10000 and 100000.
std::vector<int> counts(int argc, char** argv);

// Timed frames for one count; PEERS_FRAMES overrides the default.
int framesFor(int n);
inline constexpr int kWarmup = 5;

double processSeconds();
double wallSeconds();

// When PEERS_SHOT_DIR is set, grabs the X screen to DIR/NAME_N.png once the last frame has
// had time to reach it.
void maybeShot(const char* name, int n);

// Runs warm-up and timed frames of `frame(index)` and prints "name N fps cpu_ms_per_frame".
template <class Frame> void measure(const char* name, int n, Frame&& frame) {
    int index = 0;
    for (int i = 0; i < kWarmup; ++i)
        frame(index++);
    const int frames = framesFor(n);
    const double wall0 = wallSeconds(), cpu0 = processSeconds();
    for (int i = 0; i < frames; ++i)
        frame(index++);
    const double wall = wallSeconds() - wall0, cpu = processSeconds() - cpu0;
    std::printf("%s %d %.2f %.3f\n", name, n, frames / wall, cpu * 1000.0 / frames);
    std::fflush(stdout);
    maybeShot(name, n);
}

} // namespace peers
