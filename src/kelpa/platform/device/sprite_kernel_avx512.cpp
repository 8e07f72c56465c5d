// The sprite kernel eight pixels (a whole bullet row) at a time with AVX-512 BW and VL. Built
// with those and called only where the processor has them.
#include <kelpa/platform/device/sprite_kernel_lanes.hpp>

#if defined(KELPA_EMULATED_ROUTE)
#include <simde/x86/avx512.h>

#include <kelpa/platform/device/simde_shim.hpp>
#else
#include <immintrin.h>
#endif

namespace kelpa::d3d::KELPA_ROUTE_NAMESPACE {
namespace {

struct Avx512 {
    using V = __m512i;
    static constexpr int32_t P = 8;
    static __mmask8 firstOf(int32_t n) { return static_cast<__mmask8>((1u << n) - 1); }
    static V load(const uint32_t* p) {
        return _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
    }
    static V loadPart(const uint32_t* p, int32_t n) {
        return _mm512_cvtepu8_epi16(_mm256_maskz_loadu_epi32(firstOf(n), p));
    }
    static __m256i narrow(V v) {
        return _mm256_or_si256(_mm512_maskz_cvtepi16_epi8(~__mmask32{0}, v),
                               _mm256_set1_epi32(int(0xFF000000u)));
    }
    static void store(uint32_t* p, V v) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), narrow(v));
    }
    static void storePart(uint32_t* p, V v, int32_t n) {
        _mm256_mask_storeu_epi32(p, firstOf(n), narrow(v));
    }
    static V color(uint32_t c) { return _mm512_cvtepu8_epi16(_mm256_set1_epi32(int(c))); }
    static V mul(V a, V b) { return _mm512_mullo_epi16(a, b); }
    static V mulhi(V a, V b) { return _mm512_mulhi_epu16(a, b); }
    static V add(V a, V b) { return _mm512_add_epi16(a, b); }
    static V sub(V a, V b) { return _mm512_sub_epi16(a, b); }
    static V splat(uint16_t v) { return _mm512_set1_epi16(short(v)); }
    static V alpha(V v) { // one shuffle, within each 16-byte quarter: two pixels of 8 bytes
        constexpr long long lo = 0x0706070607060706, hi = 0x0F0E0F0E0F0E0F0E;
        return _mm512_shuffle_epi8(v, _mm512_set_epi64(hi, lo, hi, lo, hi, lo, hi, lo));
    }
};

} // namespace

void shadeBandAvx512(uint32_t* frame, size_t pitch, int32_t top, int32_t bottom,
                     const SpriteCommand* commands, const SpriteIndex* first,
                     const SpriteIndex* last) {
    lanes::shadeBand<Avx512>(frame, pitch, top, bottom, commands, first, last);
}

} // namespace kelpa::d3d::KELPA_ROUTE_NAMESPACE
