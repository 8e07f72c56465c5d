// The sprite kernel two pixels at a time with SSE2, which every x86-64 processor has.
#include <kelpa/platform/device/sprite_kernel_lanes.hpp>

#if defined(KELPA_EMULATED_ROUTE)
#include <simde/x86/sse2.h>

#include <kelpa/platform/device/simde_shim.hpp>
#else
#include <emmintrin.h>
#endif

namespace kelpa::d3d::KELPA_ROUTE_NAMESPACE {
namespace {

struct Sse2 {
    using V = __m128i;
    static constexpr int32_t P = 2;
    static V widen(__m128i packed) { return _mm_unpacklo_epi8(packed, _mm_setzero_si128()); }
    static V load(const uint32_t* p) {
        return widen(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
    }
    // The count goes unused: a part is shorter than P, so here it can only be one pixel, and one
    // word is read.
    static V loadPart(const uint32_t* p, int32_t) { return widen(_mm_cvtsi32_si128(int(*p))); }
    // Both halves of the packed result hold the same two pixels; the stores write only its low 8
    // or 4 bytes.
    static __m128i narrow(V v) {
        return _mm_or_si128(_mm_packus_epi16(v, v), _mm_set1_epi32(int(0xFF000000u)));
    }
    static void store(uint32_t* p, V v) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), narrow(v));
    }
    static void storePart(uint32_t* p, V v, int32_t) {
        *p = static_cast<uint32_t>(_mm_cvtsi128_si32(narrow(v)));
    }
    static V color(uint32_t c) { return widen(_mm_set1_epi32(int(c))); }
    static V mul(V a, V b) { return _mm_mullo_epi16(a, b); }
    // Unsigned, because div255 passes sums above 32767: 255 * 255 + 128 = 65153, and (65153 * 257)
    // >> 16 gives 255.
    static V mulhi(V a, V b) { return _mm_mulhi_epu16(a, b); }
    static V add(V a, V b) { return _mm_add_epi16(a, b); }
    static V sub(V a, V b) { return _mm_sub_epi16(a, b); }
    static V splat(uint16_t v) { return _mm_set1_epi16(short(v)); }
    // Alpha is the top byte of an ARGB word, so lane 3 of each four; the low shuffle spreads the
    // first pixel's, the high one the second's.
    static V alpha(V v) {
        return _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, _MM_SHUFFLE(3, 3, 3, 3)),
                                   _MM_SHUFFLE(3, 3, 3, 3));
    }
};

} // namespace

void shadeBandSse2(uint32_t* frame, size_t pitch, int32_t top, int32_t bottom,
                   const SpriteCommand* commands, const SpriteIndex* first,
                   const SpriteIndex* last) {
    // A row of 5 pixels takes two steps of two and a part of one.
    lanes::shadeBand<Sse2>(frame, pitch, top, bottom, commands, first, last);
}

} // namespace kelpa::d3d::KELPA_ROUTE_NAMESPACE
