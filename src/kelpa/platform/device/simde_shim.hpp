#pragma once
// What the emulated routes' files need beyond Debian's SIMDe (0.7.4), or need done right,
// written lane by lane from each instruction's definition under the intrinsics' own names.
// Included only by those files (and the shim's own test), after SIMDe's headers with
// SIMDE_ENABLE_NATIVE_ALIASES; each part only where SIMDe's header for it came first and the
// compiler lacks the instructions itself.
//
// And what SIMDe gets wrong: _mm_testz_si128 (and so _mm256_testz_si256) answers 1 when either
// 64-bit half of a AND b is zero; _mm_maskload_epi32 and _mm256_maskload_epi32 read the lanes
// out of the mask too, past the end of a buffer; the 512-bit integer additions, subtractions
// and low products, and the 128- and 256-bit 32-bit low products, are signed arithmetic on
// vectors, whose wrap-around is undefined (and which the sanitizers refuse); and
// _mm512_roundscale_ps leaves its imm8 unparenthesised, so that _MM_FROUND_TO_NEG_INF |
// _MM_FROUND_NO_EXC rounds to multiples of 0.5.
#include <cmath>
#include <cstdint>
#include <cstring>

#if !defined(SIMDE_X86_SSE2_H)
#error "include SIMDe's headers before the shim"
#endif

namespace kelpa::simde_shim {

// A vector's lanes, copied out into an array of N lanes and back in.
template <class Lane, int N, class T> inline void out(const T& x, Lane (&lanes)[N]) {
    static_assert(sizeof lanes == sizeof x);
    std::memcpy(lanes, &x, sizeof x);
}
template <class Lane, int N, class T> inline void in(T& x, const Lane (&lanes)[N]) {
    static_assert(sizeof lanes == sizeof x);
    std::memcpy(&x, lanes, sizeof x);
}

// Lane by lane, `op` over the lanes of a and b as unsigned integers of the lane's width: the
// result wraps around as the instructions' do.
template <class U, int N, class T, class Op> inline T lanewise(const T& a, const T& b, Op op) {
    U x[N], y[N], r[N];
    out(a, x);
    out(b, y);
    for (int i = 0; i < N; ++i)
        r[i] = static_cast<U>(op(uint64_t{x[i]}, uint64_t{y[i]}));
    T v;
    in(v, r);
    return v;
}
inline uint64_t plus(uint64_t a, uint64_t b) {
    return a + b;
}
inline uint64_t minus(uint64_t a, uint64_t b) {
    return a - b;
}
inline uint64_t times(uint64_t a, uint64_t b) {
    return a * b;
}

} // namespace kelpa::simde_shim

#if defined(SIMDE_X86_SSE4_1_H) && !defined(SIMDE_X86_SSE4_1_NATIVE)

namespace kelpa::simde_shim {

// PMULLD: wrapping around.
inline simde__m128i mullo_epi32(simde__m128i a, simde__m128i b) {
    return lanewise<uint32_t, 4>(a, b, times);
}

} // namespace kelpa::simde_shim

#undef _mm_mullo_epi32
#define _mm_mullo_epi32 kelpa::simde_shim::mullo_epi32

#endif

#if defined(SIMDE_X86_AVX2_H) && !defined(SIMDE_X86_AVX2_NATIVE)

namespace kelpa::simde_shim {

// VPMULLD on 256 bits: wrapping around.
inline simde__m256i mullo_epi32_256(simde__m256i a, simde__m256i b) {
    return lanewise<uint32_t, 8>(a, b, times);
}

// VPMASKMOVD loads: lanes whose mask has its top bit set load from p, the others are zero and
// read nothing.
template <int N, class T> inline T maskload(const void* p, const T& mask) {
    int32_t m[N], r[N] = {};
    out(mask, m);
    for (int i = 0; i < N; ++i)
        if (m[i] < 0) std::memcpy(&r[i], static_cast<const char*>(p) + 4 * i, 4);
    T v;
    in(v, r);
    return v;
}
inline simde__m128i maskload_epi32(const void* p, simde__m128i mask) {
    return maskload<4>(p, mask);
}
inline simde__m256i maskload_epi32_256(const void* p, simde__m256i mask) {
    return maskload<8>(p, mask);
}

} // namespace kelpa::simde_shim

#undef _mm_maskload_epi32
#define _mm_maskload_epi32 kelpa::simde_shim::maskload_epi32
#undef _mm256_maskload_epi32
#define _mm256_maskload_epi32 kelpa::simde_shim::maskload_epi32_256
#undef _mm256_mullo_epi32
#define _mm256_mullo_epi32 kelpa::simde_shim::mullo_epi32_256

#endif

#if defined(SIMDE_X86_AVX_H) && !defined(SIMDE_X86_AVX_NATIVE)

namespace kelpa::simde_shim {

// PTEST and VPTEST: 1 when a AND b has no bit set, else 0.
template <int N, class T> inline int testz(const T& a, const T& b) {
    uint64_t x[N], y[N], any = 0;
    out(a, x);
    out(b, y);
    for (int i = 0; i < N; ++i)
        any |= x[i] & y[i];
    return any == 0;
}
inline int testz_si128(simde__m128i a, simde__m128i b) {
    return testz<2>(a, b);
}
inline int testz_si256(simde__m256i a, simde__m256i b) {
    return testz<4>(a, b);
}

} // namespace kelpa::simde_shim

#if !defined(SIMDE_X86_SSE4_1_NATIVE)
#undef _mm_testz_si128
#define _mm_testz_si128 kelpa::simde_shim::testz_si128
#endif
#undef _mm256_testz_si256
#define _mm256_testz_si256 kelpa::simde_shim::testz_si256

#endif

#if defined(SIMDE_X86_AVX512_H) && !defined(SIMDE_X86_AVX512F_NATIVE)

typedef simde__mmask8 __mmask8;
typedef simde__mmask16 __mmask16;
typedef simde__mmask32 __mmask32;

namespace kelpa::simde_shim {

// VPADDW, VPADDD, VPADDQ, VPSUBW, VPSUBD, VPMULLW, VPMULLD and VPMULLQ: wrapping around.
inline simde__m512i add_epi16(simde__m512i a, simde__m512i b) {
    return lanewise<uint16_t, 32>(a, b, plus);
}
inline simde__m512i add_epi32(simde__m512i a, simde__m512i b) {
    return lanewise<uint32_t, 16>(a, b, plus);
}
inline simde__m512i add_epi64(simde__m512i a, simde__m512i b) {
    return lanewise<uint64_t, 8>(a, b, plus);
}
inline simde__m512i sub_epi16(simde__m512i a, simde__m512i b) {
    return lanewise<uint16_t, 32>(a, b, minus);
}
inline simde__m512i sub_epi32(simde__m512i a, simde__m512i b) {
    return lanewise<uint32_t, 16>(a, b, minus);
}
inline simde__m512i mullo_epi16(simde__m512i a, simde__m512i b) {
    return lanewise<uint16_t, 32>(a, b, times);
}
inline simde__m512i mullo_epi32(simde__m512i a, simde__m512i b) {
    return lanewise<uint32_t, 16>(a, b, times);
}
inline simde__m512i mullo_epi64(simde__m512i a, simde__m512i b) {
    return lanewise<uint64_t, 8>(a, b, times);
}

// VPMOVZXBW: 32 bytes zero-extended to 32 words.
inline simde__m512i cvtepu8_epi16(simde__m256i a) {
    uint8_t x[32];
    uint16_t r[32];
    out(a, x);
    for (int i = 0; i < 32; ++i)
        r[i] = x[i];
    simde__m512i v;
    in(v, r);
    return v;
}

// VPMULHUW: the high 16 bits of each unsigned 16 x 16-bit product.
inline simde__m512i mulhi_epu16(simde__m512i a, simde__m512i b) {
    uint16_t x[32], y[32], r[32];
    out(a, x);
    out(b, y);
    for (int i = 0; i < 32; ++i)
        r[i] = static_cast<uint16_t>((uint32_t{x[i]} * y[i]) >> 16);
    simde__m512i v;
    in(v, r);
    return v;
}

// VPCMPD with LT and NEQ: signed 32-bit comparisons into a mask, lane i in bit i.
inline __mmask16 cmplt_epi32_mask(simde__m512i a, simde__m512i b) {
    int32_t x[16], y[16];
    out(a, x);
    out(b, y);
    uint32_t m = 0;
    for (int i = 0; i < 16; ++i)
        m |= uint32_t{x[i] < y[i]} << i;
    return static_cast<__mmask16>(m);
}
inline __mmask16 cmpneq_epi32_mask(simde__m512i a, simde__m512i b) {
    int32_t x[16], y[16];
    out(a, x);
    out(b, y);
    uint32_t m = 0;
    for (int i = 0; i < 16; ++i)
        m |= uint32_t{x[i] != y[i]} << i;
    return static_cast<__mmask16>(m);
}

// VCVTDQ2PS: each integer to the nearest float, ties to even (the default rounding).
inline simde__m512 cvtepi32_ps(simde__m512i a) {
    int32_t x[16];
    float r[16];
    out(a, x);
    for (int i = 0; i < 16; ++i)
        r[i] = static_cast<float>(x[i]);
    simde__m512 v;
    in(v, r);
    return v;
}

// VCVTTPS2DQ: each float truncated toward zero; a NaN or a value out of range gives the
// integer indefinite, 0x80000000.
inline simde__m512i cvttps_epi32(simde__m512 a) {
    float x[16];
    int32_t r[16];
    out(a, x);
    for (int i = 0; i < 16; ++i)
        r[i] =
            x[i] >= -2147483648.0f && x[i] < 2147483648.0f ? static_cast<int32_t>(x[i]) : INT32_MIN;
    simde__m512i v;
    in(v, r);
    return v;
}

// VPGATHERDD: lane i, where bit i of k is set, reads the 32 bits at base + index[i] * scale
// (the index signed); the others keep src's lane and read nothing.
inline simde__m512i mask_i32gather_epi32(simde__m512i src, __mmask16 k, simde__m512i index,
                                         const void* base, int scale) {
    int32_t r[16], at[16];
    out(src, r);
    out(index, at);
    for (int i = 0; i < 16; ++i)
        if (k >> i & 1)
            std::memcpy(&r[i], static_cast<const char*>(base) + int64_t{at[i]} * scale, 4);
    simde__m512i v;
    in(v, r);
    return v;
}

// VMOVDQU32 with a mask: lanes where k is set load from p, the others are zero and read
// nothing; a store writes only the lanes where k is set.
template <int N, class T> inline T maskzLoad(uint32_t k, const void* p) {
    int32_t r[N] = {};
    for (int i = 0; i < N; ++i)
        if (k >> i & 1) std::memcpy(&r[i], static_cast<const char*>(p) + 4 * i, 4);
    T v;
    in(v, r);
    return v;
}
template <int N, class T> inline void maskStore(void* p, uint32_t k, const T& a) {
    int32_t x[N];
    out(a, x);
    for (int i = 0; i < N; ++i)
        if (k >> i & 1) std::memcpy(static_cast<char*>(p) + 4 * i, &x[i], 4);
}
inline simde__m128i maskz_loadu_epi32(__mmask8 k, const void* p) {
    return maskzLoad<4, simde__m128i>(k, p);
}
inline simde__m256i maskz_loadu_epi32_256(__mmask8 k, const void* p) {
    return maskzLoad<8, simde__m256i>(k, p);
}
inline simde__m512i maskz_loadu_epi32_512(__mmask16 k, const void* p) {
    return maskzLoad<16, simde__m512i>(k, p);
}
inline void mask_storeu_epi32(void* p, __mmask8 k, simde__m128i a) {
    maskStore<4>(p, k, a);
}
inline void mask_storeu_epi32_256(void* p, __mmask8 k, simde__m256i a) {
    maskStore<8>(p, k, a);
}
inline void mask_storeu_epi32_512(void* p, __mmask16 k, simde__m512i a) {
    maskStore<16>(p, k, a);
}

// VRNDSCALEPS: each lane rounded to a multiple of 2^-M, M = imm8[7:4], by imm8[1:0] (nearest
// even, down, up, toward zero) or, with imm8[2], by the current mode. NaNs stay NaNs, infinities
// and zeros keep themselves and their signs.
inline simde__m512 roundscale_ps(simde__m512 a, int imm8) {
    float x[16], r[16];
    out(a, x);
    const int m = (imm8 >> 4) & 15;
    for (int i = 0; i < 16; ++i) {
        const double scaled = std::ldexp(double{x[i]}, m); // exact: a double has the range
        double whole;
        switch (imm8 & 4 ? 0 : imm8 & 3) {
        case 1:
            whole = std::floor(scaled);
            break;
        case 2:
            whole = std::ceil(scaled);
            break;
        case 3:
            whole = std::trunc(scaled);
            break;
        default: // nearest even, and the current mode, which is left at nearest here
            whole = std::nearbyint(scaled);
            break;
        }
        r[i] = static_cast<float>(std::ldexp(whole, -m));
    }
    simde__m512 v;
    in(v, r);
    return v;
}

} // namespace kelpa::simde_shim

#undef _mm512_add_epi16
#define _mm512_add_epi16 kelpa::simde_shim::add_epi16
#undef _mm512_add_epi32
#define _mm512_add_epi32 kelpa::simde_shim::add_epi32
#undef _mm512_add_epi64
#define _mm512_add_epi64 kelpa::simde_shim::add_epi64
#undef _mm512_sub_epi16
#define _mm512_sub_epi16 kelpa::simde_shim::sub_epi16
#undef _mm512_sub_epi32
#define _mm512_sub_epi32 kelpa::simde_shim::sub_epi32
#undef _mm512_mullo_epi16
#define _mm512_mullo_epi16 kelpa::simde_shim::mullo_epi16
#undef _mm512_mullo_epi32
#define _mm512_mullo_epi32 kelpa::simde_shim::mullo_epi32
#undef _mm512_mullo_epi64
#define _mm512_mullo_epi64 kelpa::simde_shim::mullo_epi64
#define _mm512_cvtepu8_epi16 kelpa::simde_shim::cvtepu8_epi16
#define _mm512_mulhi_epu16 kelpa::simde_shim::mulhi_epu16
#define _mm512_cmplt_epi32_mask kelpa::simde_shim::cmplt_epi32_mask
#define _mm512_cmpneq_epi32_mask kelpa::simde_shim::cmpneq_epi32_mask
#define _mm512_cvtepi32_ps kelpa::simde_shim::cvtepi32_ps
#define _mm512_cvttps_epi32 kelpa::simde_shim::cvttps_epi32
#define _mm512_mask_i32gather_epi32 kelpa::simde_shim::mask_i32gather_epi32
#define _mm_maskz_loadu_epi32 kelpa::simde_shim::maskz_loadu_epi32
#define _mm256_maskz_loadu_epi32 kelpa::simde_shim::maskz_loadu_epi32_256
#define _mm512_maskz_loadu_epi32 kelpa::simde_shim::maskz_loadu_epi32_512
#define _mm_mask_storeu_epi32 kelpa::simde_shim::mask_storeu_epi32
#define _mm256_mask_storeu_epi32 kelpa::simde_shim::mask_storeu_epi32_256
#define _mm512_mask_storeu_epi32 kelpa::simde_shim::mask_storeu_epi32_512
#if !defined(_MM_FROUND_NO_EXC)
#define _MM_FROUND_NO_EXC SIMDE_MM_FROUND_NO_EXC
#endif
#undef _mm512_roundscale_ps
#define _mm512_roundscale_ps kelpa::simde_shim::roundscale_ps

#endif
