// The floor: the same pixels blended by a bare loop into a plain buffer, with no state, no
// checks and no calls per sprite, then shown through the SDL window surface.
#include "bench/peers/harness.hpp"

#include <SDL2/SDL.h>

#include <cstring>

namespace {

// The 8x8 corner of the bitmap, texels as 0xRRGGBB, and 255 where a texel shows, 0 where
// it is the colour key.
struct Cell {
    uint32_t rgb[peers::kSize * peers::kSize];
    uint32_t shows[peers::kSize * peers::kSize];
};

bool loadCell(const std::string& path, Cell& cell) {
    SDL_Surface* raw = SDL_LoadBMP(path.c_str());
    if (!raw) return false;
    SDL_Surface* s = SDL_ConvertSurfaceFormat(raw, SDL_PIXELFORMAT_XRGB8888, 0);
    SDL_FreeSurface(raw);
    if (!s || s->w < peers::kSize || s->h < peers::kSize) return false;
    for (int y = 0; y < peers::kSize; ++y)
        for (int x = 0; x < peers::kSize; ++x) {
            const uint32_t p = reinterpret_cast<const uint32_t*>(
                                   static_cast<const uint8_t*>(s->pixels) + y * s->pitch)[x] &
                               0xFFFFFFu;
            cell.rgb[y * peers::kSize + x] = p;
            cell.shows[y * peers::kSize + x] = p != 0 ? 255u : 0u;
        }
    SDL_FreeSurface(s);
    return true;
}

inline uint32_t div255(uint32_t v) {
    return (v + 1 + (v >> 8)) >> 8;
}

} // namespace

int main(int argc, char** argv) {
    using namespace peers;
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "floor: %s\n", SDL_GetError());
        return 1;
    }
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
            std::memset(fb, 0, frameBuf.size() * sizeof(uint32_t));
            for (int i = 0; i < n; ++i) {
                const Seed& s = seeds[static_cast<size_t>(i)];
                const Pos p = place(s, frame);
                uint32_t* dst = fb + static_cast<int>(p.y) * kWidth + static_cast<int>(p.x);
                for (int ty = 0; ty < kSize; ++ty, dst += kWidth) {
                    for (int tx = 0; tx < kSize; ++tx) {
                        const uint32_t t = cell.rgb[ty * kSize + tx];
                        const uint32_t a = div255(cell.shows[ty * kSize + tx] * kAlpha);
                        const uint32_t ia = 255 - a;
                        const uint32_t d = dst[tx];
                        const uint32_t sr = div255(((t >> 16) & 255) * s.r);
                        const uint32_t sg = div255(((t >> 8) & 255) * s.g);
                        const uint32_t sb = div255((t & 255) * s.b);
                        const uint32_t r = div255(sr * a + ((d >> 16) & 255) * ia);
                        const uint32_t g = div255(sg * a + ((d >> 8) & 255) * ia);
                        const uint32_t b = div255(sb * a + (d & 255) * ia);
                        dst[tx] = r << 16 | g << 8 | b;
                    }
                }
            }
            SDL_Surface* ws = SDL_GetWindowSurface(win);
            const auto* src = reinterpret_cast<const uint8_t*>(fb);
            if (ws->pitch == kWidth * 4) {
                std::memcpy(ws->pixels, src, frameBuf.size() * sizeof(uint32_t));
            } else {
                for (int y = 0; y < kHeight; ++y)
                    std::memcpy(static_cast<uint8_t*>(ws->pixels) + y * ws->pitch,
                                src + y * kWidth * 4, kWidth * 4);
            }
            SDL_UpdateWindowSurface(win);
        });
    }
    SDL_DestroyWindow(win);
    SDL_Quit();
    return 0;
}
