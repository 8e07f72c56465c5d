// The sprite kernel with AVX2: a row of eight pixels in two vectors, others four at a time. Built
// with -mavx2 and called only where the processor has it.
#include <kelpa/platform/device/sprite_kernel_lanes.hpp>

#if defined(KELPA_EMULATED_ROUTE)
#include <simde/x86/avx2.h>

#include <kelpa/platform/device/simde_shim.hpp>
#else
#include <immintrin.h>
#endif

namespace kelpa::d3d::KELPA_ROUTE_NAMESPACE {
namespace {

struct Avx2 {
    using V = __m256i;
    static constexpr int32_t P = 4;
    static __m128i firstOf(int32_t n) {
        return _mm_cmpgt_epi32(_mm_set1_epi32(n), _mm_setr_epi32(0, 1, 2, 3));
    }
    static V load(const uint32_t* p) {
        return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    }
    static V loadPart(const uint32_t* p, int32_t n) {
        return _mm256_cvtepu8_epi16(
            _mm_maskload_epi32(reinterpret_cast<const int*>(p), firstOf(n)));
    }
    static __m128i narrow(V v) {
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(v, v), 0x08);
        return _mm_or_si128(_mm256_castsi256_si128(packed), _mm_set1_epi32(int(0xFF000000u)));
    }
    static void store(uint32_t* p, V v) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), narrow(v));
    }
    static void storePart(uint32_t* p, V v, int32_t n) {
        _mm_maskstore_epi32(reinterpret_cast<int*>(p), firstOf(n), narrow(v));
    }
    // Eight pixels in two vectors: the bytes widened in place, each 16-byte half giving its
    // first two pixels to `lo` and its last two to `hi`. The arithmetic is per pixel, so the
    // order does not matter, and packing the two back restores it without crossing halves.
    static void load8(const uint32_t* p, V& lo, V& hi) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        lo = _mm256_unpacklo_epi8(v, _mm256_setzero_si256());
        hi = _mm256_unpackhi_epi8(v, _mm256_setzero_si256());
    }
    static void store8(uint32_t* p, V lo, V hi) {
        _mm256_storeu_si256(
            reinterpret_cast<__m256i*>(p),
            _mm256_or_si256(_mm256_packus_epi16(lo, hi), _mm256_set1_epi32(int(0xFF000000u))));
    }
    static V color(uint32_t c) { return _mm256_cvtepu8_epi16(_mm_set1_epi32(int(c))); }
    static V mul(V a, V b) { return _mm256_mullo_epi16(a, b); }
    static V mulhi(V a, V b) { return _mm256_mulhi_epu16(a, b); }
    static V add(V a, V b) { return _mm256_add_epi16(a, b); }
    static V sub(V a, V b) { return _mm256_sub_epi16(a, b); }
    static V splat(uint16_t v) { return _mm256_set1_epi16(short(v)); }
    static V alpha(V v) { // one shuffle, within each 16-byte half: two pixels of 8 bytes
        constexpr long long lo = 0x0706070607060706, hi = 0x0F0E0F0E0F0E0F0E;
        return _mm256_shuffle_epi8(v, _mm256_set_epi64x(hi, lo, hi, lo));
    }
};

} // namespace

void shadeBandAvx2(uint32_t* frame, size_t pitch, int32_t top, int32_t bottom,
                   const SpriteCommand* commands, const SpriteIndex* first,
                   const SpriteIndex* last) {
    lanes::shadeBand<Avx2>(frame, pitch, top, bottom, commands, first, last);
}

} // namespace kelpa::d3d::KELPA_ROUTE_NAMESPACE
