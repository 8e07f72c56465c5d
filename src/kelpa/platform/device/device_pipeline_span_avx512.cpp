// The triangle pipeline's span and block kernels for AVX-512, 16 lanes: the kernel template
// (device_pipeline_kernel.hpp) over a small vector type of AVX-512 F, BW, VL and DQ operations.
// Built with those and called only where the processor has them.
#include <kelpa/platform/device/device_pipeline.hpp>

#include <array>
#include <utility>

#if defined(KELPA_EMULATED_ROUTE)
#include <simde/x86/avx512.h>

#include <kelpa/platform/device/simde_shim.hpp>
#else
#include <immintrin.h>
#endif

// GCC 12's AVX-512 intrinsics start from a deliberately undefined register and then warn
// about it wherever they are inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

namespace kelpa::d3d::KELPA_ROUTE_NAMESPACE {
namespace {

// Builds the sixteen-lane kernels and hands them out by feature set. A mask here is a 16-bit
// integer with one bit to a lane: comparisons produce it, and loads, stores and blends take it
// directly, so the merging stores need no copy of the old pixels and ignore that argument. The
// kernel template is included after V and inside the unnamed namespace, which binds it to this V.
// Two tables are then built at compile time, and avx512Kernels reads one entry from each.
struct V {
    static constexpr int W = 16;
    using I = __m512i;
    using F = __m512;
    using M = __mmask16;
    struct Z {
        __m512i lo, hi; // eight 64-bit lanes each
    };

    static I set1(int32_t v) { return _mm512_set1_epi32(v); }
    static I iota() {
        return _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    }
    static I add(I a, I b) { return _mm512_add_epi32(a, b); }
    static I sub(I a, I b) { return _mm512_sub_epi32(a, b); }
    static I mullo(I a, I b) { return _mm512_mullo_epi32(a, b); }
    // Exact while both lanes are below 256, since 255 * 255 = 65025 still fits 16 bits and the
    // zero upper halves give zero.
    static I mul16(I a, I b) { return _mm512_mullo_epi16(a, b); }
    static I mulhi16(I a, I b) { return _mm512_mulhi_epu16(a, b); }
    static I band(I a, I b) { return _mm512_and_si512(a, b); }
    static I bor(I a, I b) { return _mm512_or_si512(a, b); }
    static I bxor(I a, I b) { return _mm512_xor_si512(a, b); }
    template <int N> static I srli(I a) { return _mm512_srli_epi32(a, N); }
    template <int N> static I slli(I a) { return _mm512_slli_epi32(a, N); }
    static I min(I a, I b) { return _mm512_min_epi32(a, b); }
    static I max(I a, I b) { return _mm512_max_epi32(a, b); }
    // Lanes out of m are not read and take the zero source; index counts words through the scale
    // of 4.
    static I gather(const uint32_t* base, I index, M m) {
        return _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), m, index, base, 4);
    }
    // Words out of m are not touched, so the vector may reach past the end of a row.
    static I loadMasked(const uint32_t* p, M m) { return _mm512_maskz_loadu_epi32(m, p); }
    static void storeMasked(uint32_t* p, M m, I v) { _mm512_mask_storeu_epi32(p, m, v); }
    // Masked stores are cheap here: the merge is one.
    static I load(const uint32_t* p) { return _mm512_loadu_si512(p); }
    static void storeMerged(uint32_t* p, M m, I v, I) { storeMasked(p, m, v); }

    static M none() { return 0; }
    // Sixteen or more lanes are answered apart, because a shift by 32 or more is undefined. n = 5
    // gives 0x1F and 0 gives none; n must not be negative.
    static M firstN(int32_t n) { return n >= W ? M(0xFFFF) : M((1u << n) - 1); }
    static M mand(M a, M b) { return M(a & b); }
    static bool any(M m) { return m != 0; }
    static uint32_t count(M m) { return static_cast<uint32_t>(__builtin_popcount(m)); }
    static M all() { return M(0xFFFF); }
    static M lt(I a, I b) { return _mm512_cmplt_epi32_mask(a, b); }
    static M eq(I a, I b) { return _mm512_cmpeq_epi32_mask(a, b); }
    static M gt(I a, I b) { return _mm512_cmpgt_epi32_mask(a, b); }
    static M le(I a, I b) { return _mm512_cmple_epi32_mask(a, b); }
    static M ne(I a, I b) { return _mm512_cmpneq_epi32_mask(a, b); }
    static M ge(I a, I b) { return _mm512_cmpge_epi32_mask(a, b); }

    static F set1f(float v) { return _mm512_set1_ps(v); }
    static F addf(F a, F b) { return _mm512_add_ps(a, b); }
    static F subf(F a, F b) { return _mm512_sub_ps(a, b); }
    static F mulf(F a, F b) { return _mm512_mul_ps(a, b); }
    static F divf(F a, F b) { return _mm512_div_ps(a, b); }
    static F minf(F a, F b) { return _mm512_min_ps(a, b); }
    // The scale bits of the immediate are zero, so the rounding is to whole numbers, downwards:
    // -1.5 becomes -2.
    static F floorf(F a) {
        return _mm512_roundscale_ps(a, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
    }
    static F cvt(I a) { return _mm512_cvtepi32_ps(a); }
    static I cvtt(F a) { return _mm512_cvttps_epi32(a); }
    static M ltf(F a, F b) { return _mm512_cmp_ps_mask(a, b, _CMP_LT_OQ); }
    static M gtf(F a, F b) { return _mm512_cmp_ps_mask(a, b, _CMP_GT_OQ); }
    // The blend takes its last operand where the bit is set, hence b before a.
    static F selectf(M m, F a, F b) { return _mm512_mask_blend_ps(m, b, a); }

    // A block is four rows of four pixels, `rows` of them in the target; the rows past it are
    // not touched.
    static constexpr int32_t kBlockRows = 4;
    static I loadBlock(const uint32_t* p, size_t pitch, int32_t rows, M m) {
        // Row r owns mask bits 4r to 4r + 3: with m = 0x0030, row 1 gets 3 and loads its two left
        // pixels. A row past the target gives zeros without a read.
        const auto part = [&](int32_t r) {
            return rows > r ? _mm_maskz_loadu_epi32(__mmask8((m >> (4 * r)) & 0xF), p + r * pitch)
                            : _mm_setzero_si128();
        };
        // The cast leaves the upper 384 bits undefined; the three inserts below fill them all.
        __m512i v = _mm512_castsi128_si512(part(0));
        v = _mm512_inserti32x4(v, part(1), 1);
        v = _mm512_inserti32x4(v, part(2), 2);
        return _mm512_inserti32x4(v, part(3), 3);
    }
    static I loadBlockWhole(const uint32_t* p, size_t pitch, int32_t rows) {
        return loadBlock(p, pitch, rows, all());
    }
    static void storeBlockMerged(uint32_t* p, size_t pitch, int32_t rows, M m, I v, I) {
        storeBlock(p, pitch, rows, m, v);
    }
    static void storeBlock(uint32_t* p, size_t pitch, int32_t rows, M m, I v) {
        // The first row is stored without a test, so rows must be at least 1.
        _mm_mask_storeu_epi32(p, __mmask8(m & 0xF), _mm512_castsi512_si128(v));
        if (rows > 1)
            _mm_mask_storeu_epi32(p + pitch, __mmask8((m >> 4) & 0xF),
                                  _mm512_extracti32x4_epi32(v, 1));
        if (rows > 2)
            _mm_mask_storeu_epi32(p + 2 * pitch, __mmask8((m >> 8) & 0xF),
                                  _mm512_extracti32x4_epi32(v, 2));
        if (rows > 3)
            _mm_mask_storeu_epi32(p + 3 * pitch, __mmask8((m >> 12) & 0xF),
                                  _mm512_extracti32x4_epi32(v, 3));
    }
    // z + dz·column + dzRow·row over a block.
    static Z zBlock(uint64_t z, uint64_t dz, uint64_t dzRow) {
        // lo covers rows 0 and 1, and hi is the same two rows moved down by 2 * dzRow. With z =
        // 100, dz = 10 and dzRow = 1000, lo is 100 to 130 and 1100 to 1130, hi 2100 to 2130 and
        // 3100 to 3130.
        const __m512i col = _mm512_setr_epi64(0, 1, 2, 3, 0, 1, 2, 3);
        const __m512i row = _mm512_setr_epi64(0, 0, 0, 0, 1, 1, 1, 1);
        const __m512i lo = _mm512_add_epi64(
            _mm512_set1_epi64(static_cast<long long>(z)),
            _mm512_add_epi64(
                _mm512_mullo_epi64(col, _mm512_set1_epi64(static_cast<long long>(dz))),
                _mm512_mullo_epi64(row, _mm512_set1_epi64(static_cast<long long>(dzRow)))));
        return {lo, _mm512_add_epi64(lo, _mm512_set1_epi64(static_cast<long long>(2 * dzRow)))};
    }

    static Z zStart(uint64_t z, uint64_t dz) {
        const __m512i steps = _mm512_mullo_epi64(_mm512_set1_epi64(static_cast<long long>(dz)),
                                                 _mm512_setr_epi64(0, 1, 2, 3, 4, 5, 6, 7));
        const __m512i lo = _mm512_add_epi64(_mm512_set1_epi64(static_cast<long long>(z)), steps);
        // Lane 8 is z + 8 * dz, going on where lo leaves off.
        return {lo, _mm512_add_epi64(lo, _mm512_set1_epi64(static_cast<long long>(8 * dz)))};
    }
    static Z zSet1(uint64_t v) {
        const __m512i s = _mm512_set1_epi64(static_cast<long long>(v));
        return {s, s};
    }
    static Z zAdd(Z a, Z b) { return {_mm512_add_epi64(a.lo, b.lo), _mm512_add_epi64(a.hi, b.hi)}; }
    static I zTo24(Z z) {
        const __m512i zero = _mm512_setzero_si512(), top = _mm512_set1_epi64(kDepthTop);
        // The signed limits come before the logical shift, which would make a negative value huge.
        // After it the value fits 32 bits, so narrowing loses nothing.
        const auto to24 = [&](__m512i v) {
            return _mm512_cvtepi64_epi32(
                _mm512_srli_epi64(_mm512_min_epi64(_mm512_max_epi64(v, zero), top), kFixedShift));
        };
        return _mm512_inserti64x4(_mm512_castsi256_si512(to24(z.lo)), to24(z.hi), 1);
    }
};

#include <kelpa/platform/device/device_pipeline_kernel.hpp>

// Read as [common][features]; the sequence makes feature sets 0 to kFeatureSets - 1, so the
// features passed below must stay under kFeatureSets.
constexpr auto kSpans = spanTable(std::make_integer_sequence<uint32_t, kFeatureSets>{});
constexpr auto kBlocks = blockTable(std::make_integer_sequence<uint32_t, kFeatureSets>{});

} // namespace

VectorKernels avx512Kernels(uint32_t features, bool common) {
    return {kSpans[common][features], kBlocks[common][features], kBlockTriangleRows};
}

} // namespace kelpa::d3d::KELPA_ROUTE_NAMESPACE
