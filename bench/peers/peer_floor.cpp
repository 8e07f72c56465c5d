// The floor: the same pixels blended by a bare loop into a plain buffer, with no state, no
// checks and no calls per sprite, then shown through the SDL window surface. The loop is plain
// C++ with the device's arithmetic and placement, left to the compiler to vectorise; it is built
// once for each vector reach the device has (AVX-512, AVX2, baseline x86-64 with SSE2) and the
// run takes the widest the processor has, or the one KELPA_VECTOR names.
#include "bench/peers/harness.hpp"

#include <SDL2/SDL.h>

#include <cstdlib>
#include <cstring>

namespace {

using peers::kSize;
using peers::kWidth;

// The 8x8 corner of the bitmap, texels as 0xRRGGBB, and 255 where a texel shows, 0 where
// it is the colour key.
struct Cell {
    uint32_t rgb[kSize * kSize];
    uint32_t shows[kSize * kSize];
};

bool loadCell(const std::string& path, Cell& cell) {
    uint32_t argb[kSize * kSize];
    if (!peers::loadCorner(path, argb)) return false;
    for (int i = 0; i < kSize * kSize; ++i) {
        cell.rgb[i] = argb[i] & 0xFFFFFFu;
        cell.shows[i] = argb[i] >> 24 ? 255u : 0u;
    }
    return true;
}

inline uint32_t div255(uint32_t v) {
    return ((v + 128) * 257) >> 16;
}

// The first pixel at or after an edge.
inline int firstPixel(float edge) {
    const int i = static_cast<int>(edge);
    return static_cast<float>(i) < edge ? i + 1 : i;
}

// Tint, then div255(s * a) + div255(d * (255 - a)) per channel, as the device blends.
[[gnu::always_inline]] inline void drawFrame(uint32_t* fb, const Cell& cell,
                                             const std::vector<peers::Seed>& seeds, int frame) {
    std::memset(fb, 0, size_t{kWidth} * peers::kHeight * sizeof(uint32_t));
    for (const peers::Seed& s : seeds) {
        const peers::Pos p = peers::place(s, frame);
        uint32_t* dst = fb + firstPixel(p.y) * kWidth + firstPixel(p.x);
        for (int ty = 0; ty < kSize; ++ty, dst += kWidth) {
            for (int tx = 0; tx < kSize; ++tx) {
                const uint32_t t = cell.rgb[ty * kSize + tx];
                const uint32_t a = div255(cell.shows[ty * kSize + tx] * peers::kAlpha);
                const uint32_t ia = 255 - a;
                const uint32_t d = dst[tx];
                const uint32_t sr = div255(((t >> 16) & 255) * s.r);
                const uint32_t sg = div255(((t >> 8) & 255) * s.g);
                const uint32_t sb = div255((t & 255) * s.b);
                const uint32_t r = div255(sr * a) + div255(((d >> 16) & 255) * ia);
                const uint32_t g = div255(sg * a) + div255(((d >> 8) & 255) * ia);
                const uint32_t b = div255(sb * a) + div255((d & 255) * ia);
                dst[tx] = r << 16 | g << 8 | b;
            }
        }
    }
}

__attribute__((target("avx512f,avx512bw,avx512vl,avx512dq,prefer-vector-width=512"))) void
drawFrameAvx512(uint32_t* fb, const Cell& cell, const std::vector<peers::Seed>& seeds, int frame) {
    drawFrame(fb, cell, seeds, frame);
}
__attribute__((target("avx2,fma,bmi2"))) void
drawFrameAvx2(uint32_t* fb, const Cell& cell, const std::vector<peers::Seed>& seeds, int frame) {
    drawFrame(fb, cell, seeds, frame);
}
void drawFrameSse2(uint32_t* fb, const Cell& cell, const std::vector<peers::Seed>& seeds,
                   int frame) {
    drawFrame(fb, cell, seeds, frame);
}

} // namespace

int main(int argc, char** argv) {
    using namespace peers;
    const Route route = pickRoute("floor", {Route::avx512, Route::avx2, Route::sse2});
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (!startVideoOnX11("floor")) return 1;
    SDL_Window* win = SDL_CreateWindow("peers floor", 0, 0, kWidth, kHeight, 0);
    Cell cell{};
    if (!win || !loadCell(texturePath(argc, argv), cell)) {
        std::fprintf(stderr, "floor: %s\n", SDL_GetError());
        return 1;
    }
    SDL_Surface* probe = SDL_GetWindowSurface(win);
    if (!probe || probe->format->BytesPerPixel != 4 || probe->w != kWidth || probe->h != kHeight) {
        std::fprintf(stderr, "floor: window surface is not %dx%d at 32 bits\n", kWidth, kHeight);
        return 1;
    }
    std::vector<uint32_t> frameBuf(size_t{kWidth} * kHeight);
    uint32_t* const fb = frameBuf.data();

    for (const int n : counts(argc, argv)) {
        const std::vector<Seed> seeds = makeSeeds(n);
        measure("floor", n, [&](int frame) {
            SDL_PumpEvents();
            if (route == Route::avx512)
                drawFrameAvx512(fb, cell, seeds, frame);
            else if (route == Route::avx2)
                drawFrameAvx2(fb, cell, seeds, frame);
            else
                drawFrameSse2(fb, cell, seeds, frame);
            SDL_Surface* ws = SDL_GetWindowSurface(win);
            const auto* src = reinterpret_cast<const uint8_t*>(fb);
            if (ws->pitch == kWidth * 4) {
                std::memcpy(ws->pixels, src, frameBuf.size() * sizeof(uint32_t));
            } else {
                for (int y = 0; y < kHeight; ++y)
                    std::memcpy(static_cast<uint8_t*>(ws->pixels) + y * ws->pitch,
                                src + y * kWidth * 4, kWidth * 4);
            }
            if (SDL_UpdateWindowSurface(win) != 0) {
                std::fprintf(stderr, "floor: present failed: %s\n", SDL_GetError());
                std::exit(1);
            }
        });
        reportChecksum("floor", n, fb);
    }
    SDL_DestroyWindow(win);
    SDL_Quit();
    return 0;
}
