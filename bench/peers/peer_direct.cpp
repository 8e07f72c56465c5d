// The plain direct loop: a hand-written AVX-512 (or AVX2) loop with the device's arithmetic that
// draws every sprite straight into a plain frame as it comes, with no calls per sprite, no
// batching, no window and no present: the yardstick the other ways are measured against. It is
// not the machine's limit; a loop that keeps the frame's lines in cache does better.
// Placement follows the device's rule (the first pixel column at or after the left edge), so
// the pixels are those of ours. Built with PEER_PRESENT, it is `direct_present`: the same loop
// drawing straight into the SDL window surface, presented every frame, so that the frame is
// memory the X server reads, as ours is.
#include "bench/peers/harness.hpp"

#include <SDL2/SDL.h>

#include <immintrin.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

using peers::kSize;
using peers::kWidth;

inline int firstPixel(float edge) {
    return static_cast<int>(std::ceil(edge));
}

// The sprite's colour in the kernels' lanes: blue, green, red, alpha, 16 bits each.
inline long long colourLanes(const peers::Seed& s) {
    return static_cast<long long>(uint64_t{s.b} | uint64_t{s.g} << 16 | uint64_t{s.r} << 32 |
                                  uint64_t{peers::kAlpha} << 48);
}

__attribute__((target("avx512bw"))) inline __m512i div255(__m512i v) {
    return _mm512_mulhi_epu16(_mm512_add_epi16(v, _mm512_set1_epi16(128)), _mm512_set1_epi16(257));
}
__attribute__((target("avx2"))) inline __m256i div255(__m256i v) {
    return _mm256_mulhi_epu16(_mm256_add_epi16(v, _mm256_set1_epi16(128)), _mm256_set1_epi16(257));
}

// Tint: texel times colour per channel, alpha included; then
// out = div255(tint * a) + div255(dst * (255 - a)) with div255(x) = ((x + 128) * 257) >> 16.
__attribute__((target("avx512bw,avx512vl"))) void
frameAvx512(uint32_t* fb, const uint32_t* cell, const std::vector<peers::Seed>& seeds, int frame) {
    const __m512i k255 = _mm512_set1_epi16(255);
    const __m256i opaque = _mm256_set1_epi32(int(0xFF000000u));
    const __m512i black = _mm512_set1_epi32(int(0xFF000000u));
    for (size_t i = 0; i < size_t{kWidth} * peers::kHeight; i += 16)
        _mm512_storeu_si512(fb + i, black);
    __m512i texels[kSize];
    for (int y = 0; y < kSize; ++y)
        texels[y] = _mm512_cvtepu8_epi16(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cell + y * kSize)));
    for (const peers::Seed& s : seeds) {
        const peers::Pos p = peers::place(s, frame);
        uint32_t* d = fb + firstPixel(p.y) * kWidth + firstPixel(p.x);
        const __m512i col = _mm512_set1_epi64(colourLanes(s));
        for (int y = 0; y < kSize; ++y, d += kWidth) {
            const __m512i d16 =
                _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(d)));
            const __m512i tint = div255(_mm512_mullo_epi16(texels[y], col));
            const __m512i a = _mm512_shufflehi_epi16(
                _mm512_shufflelo_epi16(tint, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
            const __m512i out =
                _mm512_add_epi16(div255(_mm512_mullo_epi16(tint, a)),
                                 div255(_mm512_mullo_epi16(d16, _mm512_sub_epi16(k255, a))));
            _mm256_storeu_si256(
                reinterpret_cast<__m256i*>(d),
                _mm256_or_si256(_mm512_maskz_cvtepi16_epi8(~__mmask32{0}, out), opaque));
        }
    }
}

// The same four pixels at a time.
__attribute__((target("avx2"))) void frameAvx2(uint32_t* fb, const uint32_t* cell,
                                               const std::vector<peers::Seed>& seeds, int frame) {
    const __m256i k255 = _mm256_set1_epi16(255);
    const __m128i opaque = _mm_set1_epi32(int(0xFF000000u));
    const __m256i black = _mm256_set1_epi32(int(0xFF000000u));
    for (size_t i = 0; i < size_t{kWidth} * peers::kHeight; i += 8)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(fb + i), black);
    __m256i texels[kSize * 2];
    for (int k = 0; k < kSize * 2; ++k)
        texels[k] =
            _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cell + k * 4)));
    for (const peers::Seed& s : seeds) {
        const peers::Pos p = peers::place(s, frame);
        uint32_t* d = fb + firstPixel(p.y) * kWidth + firstPixel(p.x);
        const __m256i col = _mm256_set1_epi64x(colourLanes(s));
        for (int y = 0; y < kSize; ++y, d += kWidth) {
            for (int h = 0; h < 2; ++h) {
                uint32_t* q = d + h * 4;
                const __m256i d16 =
                    _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q)));
                const __m256i tint = div255(_mm256_mullo_epi16(texels[y * 2 + h], col));
                const __m256i a = _mm256_shufflehi_epi16(
                    _mm256_shufflelo_epi16(tint, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
                const __m256i out =
                    _mm256_add_epi16(div255(_mm256_mullo_epi16(tint, a)),
                                     div255(_mm256_mullo_epi16(d16, _mm256_sub_epi16(k255, a))));
                const __m256i packed =
                    _mm256_permute4x64_epi64(_mm256_packus_epi16(out, out), 0x08);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(q),
                                 _mm_or_si128(_mm256_castsi256_si128(packed), opaque));
            }
        }
    }
}

} // namespace

#ifdef PEER_PRESENT
constexpr const char* kName = "direct_present";
#else
constexpr const char* kName = "direct";
#endif

int main(int argc, char** argv) {
    using namespace peers;
    const Route route = pickRoute(kName, {Route::avx512, Route::avx2});
    uint32_t cell[kSize * kSize];
    if (!loadCorner(texturePath(argc, argv), cell)) {
        std::fprintf(stderr, "%s: cannot load the bitmap: %s\n", kName, SDL_GetError());
        return 1;
    }
#ifdef PEER_PRESENT
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (!startVideoOnX11(kName)) return 1;
    SDL_Window* win = SDL_CreateWindow("peers direct_present", 0, 0, kWidth, kHeight, 0);
    SDL_Surface* ws = win ? SDL_GetWindowSurface(win) : nullptr;
    if (!ws || ws->format->BytesPerPixel != 4 || ws->w != kWidth || ws->h != kHeight ||
        ws->pitch != kWidth * 4) {
        std::fprintf(stderr, "%s: no %dx%d window surface of packed 32-bit rows\n", kName, kWidth,
                     kHeight);
        return 1;
    }
    uint32_t* const fb = static_cast<uint32_t*>(ws->pixels);
#else
    struct Free {
        void operator()(uint32_t* p) const { std::free(p); }
    };
    const std::unique_ptr<uint32_t, Free> frameBuf(static_cast<uint32_t*>(
        std::aligned_alloc(64, size_t{kWidth} * kHeight * sizeof(uint32_t))));
    uint32_t* const fb = frameBuf.get();
#endif
    for (const int n : counts(argc, argv)) {
        const std::vector<Seed> seeds = makeSeeds(n);
        measure(kName, n, [&](int frame) {
#ifdef PEER_PRESENT
            SDL_PumpEvents();
#endif
            if (route == Route::avx512)
                frameAvx512(fb, cell, seeds, frame);
            else
                frameAvx2(fb, cell, seeds, frame);
#ifdef PEER_PRESENT
            if (SDL_UpdateWindowSurface(win) != 0) {
                std::fprintf(stderr, "%s: present failed: %s\n", kName, SDL_GetError());
                std::exit(1);
            }
#endif
        });
        reportChecksum(kName, n, fb);
    }
#ifdef PEER_PRESENT
    SDL_DestroyWindow(win);
    SDL_Quit();
#endif
    return 0;
}
