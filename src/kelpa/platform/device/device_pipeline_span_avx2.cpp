// The triangle pipeline's span and block kernels for AVX2, 8 lanes: the kernel template
// (device_pipeline_kernel.hpp) over a small vector type of AVX2 operations. Built with -mavx2
// and called only where the processor has it.
#include <kelpa/platform/device/device_pipeline.hpp>

#include <array>
#include <utility>

#if defined(KELPA_EMULATED_ROUTE)
#include <simde/x86/avx2.h>

#include <kelpa/platform/device/simde_shim.hpp>
#else
#include <immintrin.h>
#endif

namespace kelpa::d3d::KELPA_ROUTE_NAMESPACE {
namespace {

// Compiles the span and block kernels for eight lanes at a time and hands them out by feature set.
// V wraps the intrinsics under the names the kernel template calls; the template is included after
// V and inside the unnamed namespace, so it binds to this V and its code stays local here. Two
// tables of kernels are then built at compile time, and avx2Kernels reads one entry from each. A
// mask is a full vector whose lanes are all ones or all zeros, and the blends, masked moves and
// counts rely on that. The two fills use none of this.
struct V {
    static constexpr int W = 8;
    using I = __m256i;
    using F = __m256;
    using M = __m256i; // all bits set in a lane that is in
    struct Z {
        __m256i lo, hi; // four 64-bit lanes each
    };

    static I set1(int32_t v) { return _mm256_set1_epi32(v); }
    static I iota() { return _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7); }
    static I add(I a, I b) { return _mm256_add_epi32(a, b); }
    static I sub(I a, I b) { return _mm256_sub_epi32(a, b); }
    static I mullo(I a, I b) { return _mm256_mullo_epi32(a, b); }
    // Products of lanes below 256, exact in 16 bits.
    static I mul16(I a, I b) { return _mm256_mullo_epi16(a, b); }
    // Upper 16 bits of each unsigned 16-bit product, so 0x8000 times 2 gives 1. The halves of a
    // 32-bit lane multiply separately; with the upper halves zero the lane is (a * b) >> 16.
    static I mulhi16(I a, I b) { return _mm256_mulhi_epu16(a, b); }
    static I band(I a, I b) { return _mm256_and_si256(a, b); }
    static I bor(I a, I b) { return _mm256_or_si256(a, b); }
    static I bxor(I a, I b) { return _mm256_xor_si256(a, b); }
    template <int N> static I srli(I a) { return _mm256_srli_epi32(a, N); }
    template <int N> static I slli(I a) { return _mm256_slli_epi32(a, N); }
    static I min(I a, I b) { return _mm256_min_epi32(a, b); }
    static I max(I a, I b) { return _mm256_max_epi32(a, b); }
    // Lanes out of `m` are not read, and come out zero.
    static I gather(const uint32_t* base, I index, M m) {
        return _mm256_mask_i32gather_epi32(_mm256_setzero_si256(),
                                           reinterpret_cast<const int*>(base), index, m, 4);
    }
    static I loadMasked(const uint32_t* p, M m) {
        return _mm256_maskload_epi32(reinterpret_cast<const int*>(p), m);
    }
    static void storeMasked(uint32_t* p, M m, I v) {
        _mm256_maskstore_epi32(reinterpret_cast<int*>(p), m, v);
    }
    // All W words; and W words written whole, `v` where `m` is set and `old` elsewhere. A
    // masked store costs several times a whole one on AMD's processors.
    static I load(const uint32_t* p) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    }
    // Writes all eight words, so old must still be what memory holds at p, or the lanes out of m
    // would put back stale pixels. The blend goes byte by byte, which is right only because a mask
    // lane is uniform.
    static void storeMerged(uint32_t* p, M m, I v, I old) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm256_blendv_epi8(old, v, m));
    }

    static M none() { return _mm256_setzero_si256(); }
    // Lane i is in when n > i: n = 3 gives lanes 0, 1 and 2, n <= 0 gives none and n >= 8 gives
    // all.
    static M firstN(int32_t n) { return _mm256_cmpgt_epi32(set1(n), iota()); }
    static M mand(M a, M b) { return _mm256_and_si256(a, b); }
    static bool any(M m) { return !_mm256_testz_si256(m, m); }
    // movemask takes the top bit of each lane, so the popcount counts lanes rather than bits.
    static uint32_t count(M m) {
        return static_cast<uint32_t>(
            __builtin_popcount(_mm256_movemask_ps(_mm256_castsi256_ps(m))));
    }
    static M all() { return _mm256_set1_epi32(-1); }
    static M lt(I a, I b) { return _mm256_cmpgt_epi32(b, a); }
    static M eq(I a, I b) { return _mm256_cmpeq_epi32(a, b); }
    static M gt(I a, I b) { return _mm256_cmpgt_epi32(a, b); }
    // AVX2 compares integers only for equality and signed greater-than, so the other orders are
    // complements; integers have no unordered case to spoil that.
    static M le(I a, I b) { return _mm256_xor_si256(gt(a, b), all()); }
    static M ne(I a, I b) { return _mm256_xor_si256(eq(a, b), all()); }
    static M ge(I a, I b) { return _mm256_xor_si256(lt(a, b), all()); }

    static F set1f(float v) { return _mm256_set1_ps(v); }
    static F addf(F a, F b) { return _mm256_add_ps(a, b); }
    static F subf(F a, F b) { return _mm256_sub_ps(a, b); }
    static F mulf(F a, F b) { return _mm256_mul_ps(a, b); }
    static F divf(F a, F b) { return _mm256_div_ps(a, b); }
    // Where either operand is a NaN the result is b, so the operands are not interchangeable.
    static F minf(F a, F b) { return _mm256_min_ps(a, b); }
    static F floorf(F a) { return _mm256_floor_ps(a); }
    static F cvt(I a) { return _mm256_cvtepi32_ps(a); }
    static I cvtt(F a) { return _mm256_cvttps_epi32(a); }
    // Ordered comparison: a lane with a NaN on either side is out, here and in gtf.
    static M ltf(F a, F b) { return _mm256_castps_si256(_mm256_cmp_ps(a, b, _CMP_LT_OQ)); }
    static M gtf(F a, F b) { return _mm256_castps_si256(_mm256_cmp_ps(a, b, _CMP_GT_OQ)); }
    static F selectf(M m, F a, F b) { return _mm256_blendv_ps(b, a, _mm256_castsi256_ps(m)); }

    // A block is two rows of four pixels, `rows` of them in the target; the rows past it are
    // not touched.
    static constexpr int32_t kBlockRows = 2;
    // Lanes 0 to 3 are the first row and 4 to 7 the row pitch words further on.
    static I loadBlock(const uint32_t* p, size_t pitch, int32_t rows, M m) {
        const __m128i lo =
            _mm_maskload_epi32(reinterpret_cast<const int*>(p), _mm256_castsi256_si128(m));
        const __m128i hi = rows > 1 ? _mm_maskload_epi32(reinterpret_cast<const int*>(p + pitch),
                                                         _mm256_extracti128_si256(m, 1))
                                    : _mm_setzero_si128();
        return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
    }
    // The block's rows in the target whole, as load and storeMerged.
    static I loadBlockWhole(const uint32_t* p, size_t pitch, int32_t rows) {
        const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i hi = rows > 1 ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + pitch))
                                    : _mm_setzero_si128();
        return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
    }
    static void storeBlockMerged(uint32_t* p, size_t pitch, int32_t rows, M m, I v, I old) {
        const __m256i merged = _mm256_blendv_epi8(old, v, m);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(merged));
        // With rows at 1 the upper half is dropped, since p + pitch would lie past the target.
        if (rows > 1)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p + pitch),
                             _mm256_extracti128_si256(merged, 1));
    }
    static void storeBlock(uint32_t* p, size_t pitch, int32_t rows, M m, I v) {
        _mm_maskstore_epi32(reinterpret_cast<int*>(p), _mm256_castsi256_si128(m),
                            _mm256_castsi256_si128(v));
        if (rows > 1)
            _mm_maskstore_epi32(reinterpret_cast<int*>(p + pitch), _mm256_extracti128_si256(m, 1),
                                _mm256_extracti128_si256(v, 1));
    }
    // z + dz·column + dzRow·row over a block.
    static Z zBlock(uint64_t z, uint64_t dz, uint64_t dzRow) {
        // The low half of zStart is already the first row. With z = 100, dz = 10 and dzRow = 1000
        // it is 100, 110, 120, 130, and the second row is 1100 to 1130.
        const Z first = zStart(z, dz);
        return {first.lo,
                _mm256_add_epi64(first.lo, _mm256_set1_epi64x(static_cast<long long>(dzRow)))};
    }

    static Z zStart(uint64_t z, uint64_t dz) {
        // set_epi64x lists the highest lane first. Unsigned arithmetic lets a negative slope, held
        // in two's complement, wrap to the right value.
        const __m256i lo = _mm256_set_epi64x(
            static_cast<long long>(z + 3 * dz), static_cast<long long>(z + 2 * dz),
            static_cast<long long>(z + dz), static_cast<long long>(z));
        return {lo, _mm256_add_epi64(lo, _mm256_set1_epi64x(static_cast<long long>(4 * dz)))};
    }
    static Z zSet1(uint64_t v) {
        const __m256i s = _mm256_set1_epi64x(static_cast<long long>(v));
        return {s, s};
    }
    static Z zAdd(Z a, Z b) { return {_mm256_add_epi64(a.lo, b.lo), _mm256_add_epi64(a.hi, b.hi)}; }
    // Each 64-bit value held to 0..kDepthTop and shifted down to 24 bits.
    static I zTo24(Z z) {
        const __m256i zero = _mm256_setzero_si256(), top = _mm256_set1_epi64x(kDepthTop);
        // Moves the low word of each 64-bit lane into the lower 128 bits.
        const __m256i pick = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
        __m128i half[2];
        const __m256i v[2] = {z.lo, z.hi};
        for (int i = 0; i < 2; ++i) {
            // AVX2 has no 64-bit min or max, so both limits are a compare and a blend. They come
            // before the shift because it is logical and would turn a negative value into a large
            // positive one.
            __m256i c = _mm256_blendv_epi8(v[i], zero, _mm256_cmpgt_epi64(zero, v[i]));
            c = _mm256_blendv_epi8(c, top, _mm256_cmpgt_epi64(c, top));
            c = _mm256_srli_epi64(c, kFixedShift);
            half[i] = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(c, pick));
        }
        return _mm256_inserti128_si256(_mm256_castsi128_si256(half[0]), half[1], 1);
    }
};

#include <kelpa/platform/device/device_pipeline_kernel.hpp>

constexpr auto kSpans = spanTable(std::make_integer_sequence<uint32_t, kFeatureSets>{});
constexpr auto kBlocks = blockTable(std::make_integer_sequence<uint32_t, kFeatureSets>{});

} // namespace

VectorKernels avx2Kernels(uint32_t features, bool common) {
    return {kSpans[common][features], kBlocks[common][features], kBlockTriangleRows};
}

// Plain loops, which the compiler turns into AVX2 stores here.
void fillColorAvx2(uint32_t* row, size_t n, uint32_t color) {
    for (size_t i = 0; i < n; ++i)
        row[i] = color;
}
void fillDepthAvx2(uint32_t* row, size_t n, uint32_t depth24) {
    // Depth fills the upper 24 bits and the low byte of each word is kept: depth 0x123456 over a
    // word ending in AB leaves 0x123456AB.
    const uint32_t depth = depth24 << 8;
    for (size_t i = 0; i < n; ++i)
        row[i] = depth | (row[i] & 0xFF);
}

} // namespace kelpa::d3d::KELPA_ROUTE_NAMESPACE
