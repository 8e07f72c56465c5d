// The intrinsics that the emulated routes take from the shim instead of SIMDe, each against a
// table of values worked out by hand from the instruction's definition, special values included.
#define SIMDE_ENABLE_NATIVE_ALIASES
#include <simde/x86/avx512.h>

#include <kelpa/platform/device/simde_shim.hpp>

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace {

#if !defined(SIMDE_X86_AVX512F_NATIVE)

// Copies a vector register out into single lanes, lowest first. The copy goes through memcpy, so
// the lane type need not match the register's own, and a wrong lane count stops the build.
template <class Lane, int N, class T> std::vector<Lane> lanes(const T& v) {
    static_assert(sizeof(Lane) * N == sizeof v);
    std::vector<Lane> out(N);
    std::memcpy(out.data(), &v, sizeof v);
    return out;
}
// The way in: lane 0 is the first array element, and the array must fill the register exactly.
template <class T, class Lane, int N> T vectorOf(const Lane (&l)[N]) {
    static_assert(sizeof l == sizeof(T));
    T v;
    std::memcpy(&v, l, sizeof v);
    return v;
}

constexpr float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// VPTEST's ZF: set when a AND b has no bit set. One bit in either half, in a and in b, or the
// same bit in both.
TEST(SimdeShim, TestzSeesEveryBitOfBothHalves) {
    // Each bit is tried alone, so a bit that the test overlooks gives a wrong answer in its own
    // round. Bit 13, for example, is 0x20 in byte 1.
    for (int bit = 0; bit < 256; ++bit) {
        uint8_t a[32] = {}, b[32] = {}, ones[32];
        std::memset(ones, 0xFF, sizeof ones);
        a[bit / 8] = uint8_t(1u << (bit % 8));
        std::memcpy(b, a, sizeof b);
        // A different bit for each round, so a and c never overlap. It lies in the same half for
        // some rounds and in the other for the rest.
        const int other = (bit + 97) % 256;
        uint8_t c[32] = {};
        c[other / 8] = uint8_t(1u << (other % 8));
        EXPECT_EQ(_mm256_testz_si256(vectorOf<__m256i>(a), vectorOf<__m256i>(b)), 0) << bit;
        EXPECT_EQ(_mm256_testz_si256(vectorOf<__m256i>(a), vectorOf<__m256i>(ones)), 0) << bit;
        EXPECT_EQ(_mm256_testz_si256(vectorOf<__m256i>(a), vectorOf<__m256i>(c)), 1) << bit;
        // The 128-bit form sees the first 16 bytes only. Where the other bit falls beyond them, c4
        // is all zero and the answer is still 1.
        if (bit < 128) {
            __m128i a4, b4, c4;
            std::memcpy(&a4, a, 16), std::memcpy(&b4, b, 16), std::memcpy(&c4, c, 16);
            EXPECT_EQ(_mm_testz_si128(a4, b4), 0) << bit;
            EXPECT_EQ(_mm_testz_si128(a4, c4), 1) << bit;
        }
    }
    // Nothing set at all also counts as no common bit.
    const uint8_t zero[32] = {};
    EXPECT_EQ(_mm256_testz_si256(vectorOf<__m256i>(zero), vectorOf<__m256i>(zero)), 1);
}

// VPMASKMOVD: only the lanes whose mask has its top bit set are read, from an allocation of
// exactly those words, which the sanitizers would catch a read past.
TEST(SimdeShim, MaskloadReadsOnlyTheLanesOfTheMask) {
    // The first n lanes are on, from none to all eight.
    for (int n = 0; n <= 8; ++n) {
        std::vector<int32_t> words(size_t(n) + (n == 0));
        for (int i = 0; i < n; ++i)
            words[i] = 1000 + i;
        // Lanes that are on alternate between INT32_MIN and -1, lanes that are off between
        // INT32_MAX and 0. INT32_MAX has all bits but the top one, so code that tests for nonzero
        // would read a lane it must leave.
        int32_t mask[8];
        for (int i = 0; i < 8; ++i)
            mask[i] = i < n ? (i % 2 ? -1 : INT32_MIN) : (i % 2 ? 0 : INT32_MAX); // top bit only
        const auto r =
            lanes<int32_t, 8>(_mm256_maskload_epi32(words.data(), vectorOf<__m256i>(mask)));
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(r[i], i < n ? 1000 + i : 0) << "n " << n << " lane " << i;
        // Beyond four words the narrower mask would be all on again, which n 4 has covered.
        if (n <= 4) {
            __m128i m4;
            std::memcpy(&m4, mask, sizeof m4);
            const auto q = lanes<int32_t, 4>(_mm_maskload_epi32(words.data(), m4));
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(q[i], i < n ? 1000 + i : 0) << "n " << n << " lane " << i;
        }
    }
}

// The 512-bit additions, subtractions and low products wrap around, as the instructions do.
TEST(SimdeShim, IntegerArithmeticWrapsAround) {
    struct Case16 {
        uint16_t a, b, sum, difference, product;
    };
    // The expected values are the true results modulo 0x10000. 100 - 200 is -100, which is 0xFF9C;
    // 0x1234 * 0x5678 is 0x06260060, of which 0x0060 stays.
    const Case16 c16[] = {
        {0x7FFF, 1, 0x8000, 0x7FFE, 0x7FFF},
        {0xFFFF, 1, 0, 0xFFFE, 0xFFFF},
        {0x8000, 0x8000, 0, 0, 0},
        {0, 1, 1, 0xFFFF, 0},
        {0x1234, 0x5678, 0x68AC, 0xBBBC, 0x0060},
        {255, 257, 512, 0xFFFE, 0xFFFF},
        {0xFFFF, 0xFFFF, 0xFFFE, 0, 1},
        {100, 200, 300, 0xFF9C, 20000},
    };
    uint16_t a16[32], b16[32];
    // The eight cases repeat four times, so each 128-bit quarter of the register sees all of them.
    for (int i = 0; i < 32; ++i)
        a16[i] = c16[i % 8].a, b16[i] = c16[i % 8].b;
    const __m512i x16 = vectorOf<__m512i>(a16), y16 = vectorOf<__m512i>(b16);
    const auto sum16 = lanes<uint16_t, 32>(_mm512_add_epi16(x16, y16));
    const auto dif16 = lanes<uint16_t, 32>(_mm512_sub_epi16(x16, y16));
    const auto pro16 = lanes<uint16_t, 32>(_mm512_mullo_epi16(x16, y16));
    for (int i = 0; i < 32; ++i) {
        EXPECT_EQ(sum16[i], c16[i % 8].sum) << i;
        EXPECT_EQ(dif16[i], c16[i % 8].difference) << i;
        EXPECT_EQ(pro16[i], c16[i % 8].product) << i;
    }
    struct Case32 {
        uint32_t a, b, sum, difference, product;
    };
    // The same idea modulo 2^32: 0x10000 squared is 2^32 exactly, so its low product is 0.
    const Case32 c32[] = {
        {0x7FFFFFFF, 1, 0x80000000, 0x7FFFFFFE, 0x7FFFFFFF},
        {0xFFFFFFFF, 1, 0, 0xFFFFFFFE, 0xFFFFFFFF},
        {0x80000000, 0x80000000, 0, 0, 0},
        {0x10000, 0x10000, 0x20000, 0, 0},
        {0, 1, 1, 0xFFFFFFFF, 0},
        {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFE, 0, 1},
        {123456789, 987654321, 1111111110, 0xCC7D6464, 0xFBFF5385}, // 121932631112635269
        {3, 0x55555556, 0x55555559, 0xAAAAAAAD, 2},                 // 0x100000002
    };
    uint32_t a32[16], b32[16];
    for (int i = 0; i < 16; ++i)
        a32[i] = c32[i % 8].a, b32[i] = c32[i % 8].b;
    const __m512i x32 = vectorOf<__m512i>(a32), y32 = vectorOf<__m512i>(b32);
    const auto sum32 = lanes<uint32_t, 16>(_mm512_add_epi32(x32, y32));
    const auto dif32 = lanes<uint32_t, 16>(_mm512_sub_epi32(x32, y32));
    const auto pro32 = lanes<uint32_t, 16>(_mm512_mullo_epi32(x32, y32));
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(sum32[i], c32[i % 8].sum) << i;
        EXPECT_EQ(dif32[i], c32[i % 8].difference) << i;
        EXPECT_EQ(pro32[i], c32[i % 8].product) << std::hex << a32[i] << " * " << b32[i];
    }
    // The narrower low products too: SIMDe multiplies their lanes as signed integers.
    uint32_t a8[8], b8[8];
    // The first lanes hold the cases in order, so lane i is compared with case i directly. Signed
    // overflow is undefined in C++, which makes the large products the ones that matter here.
    std::memcpy(a8, a32, sizeof a8);
    std::memcpy(b8, b32, sizeof b8);
    uint32_t a4[4], b4[4];
    std::memcpy(a4, a32, sizeof a4);
    std::memcpy(b4, b32, sizeof b4);
    const auto pro32x4 =
        lanes<uint32_t, 4>(_mm_mullo_epi32(vectorOf<__m128i>(a4), vectorOf<__m128i>(b4)));
    const auto pro32x8 =
        lanes<uint32_t, 8>(_mm256_mullo_epi32(vectorOf<__m256i>(a8), vectorOf<__m256i>(b8)));
    for (int i = 0; i < 8; ++i) {
        if (i < 4) {
            EXPECT_EQ(pro32x4[i], c32[i].product) << std::hex << a8[i] << " * " << b8[i];
        }
        EXPECT_EQ(pro32x8[i], c32[i].product) << std::hex << a8[i] << " * " << b8[i];
    }
    // The 64-bit lanes wrap modulo 2^64: 2^32 squared leaves 0, and 3 * 0x5555555555555556 is 2^64
    // + 2, which leaves 2.
    const uint64_t a64[8] = {0x7FFFFFFFFFFFFFFF, ~uint64_t{0}, uint64_t{1} << 32, 3, 0, 5, 7, 9};
    const uint64_t b64[8] = {1, 1, uint64_t{1} << 32, 0x5555555555555556, 1, 5, 7, 9};
    const uint64_t sum64[8] = {
        0x8000000000000000, 0, uint64_t{1} << 33, 0x5555555555555559, 1, 10, 14, 18};
    const uint64_t pro64[8] = {0x7FFFFFFFFFFFFFFF, ~uint64_t{0}, 0, 2, 0, 25, 49, 81};
    const auto s64 =
        lanes<uint64_t, 8>(_mm512_add_epi64(vectorOf<__m512i>(a64), vectorOf<__m512i>(b64)));
    const auto p64 =
        lanes<uint64_t, 8>(_mm512_mullo_epi64(vectorOf<__m512i>(a64), vectorOf<__m512i>(b64)));
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(s64[i], sum64[i]) << i;
        EXPECT_EQ(p64[i], pro64[i]) << i;
    }
}

TEST(SimdeShim, WidensBytesWithoutSign) {
    uint8_t in[32];
    // The factor 37 is odd, so the bytes differ from each other even after wrapping at 256. A byte
    // that lands in the wrong lane is therefore noticed, as when halves are widened out of order.
    for (int i = 0; i < 32; ++i)
        in[i] = static_cast<uint8_t>(i * 37 + 5);
    in[0] = 0x00, in[1] = 0x7F, in[2] = 0x80, in[3] = 0xFF;
    const auto r = lanes<uint16_t, 32>(_mm512_cvtepu8_epi16(vectorOf<__m256i>(in)));
    EXPECT_EQ(r[0], 0);
    EXPECT_EQ(r[1], 0x7F);
    EXPECT_EQ(r[2], 0x80); // not 0xFF80
    EXPECT_EQ(r[3], 0xFF);
    for (int i = 4; i < 32; ++i)
        EXPECT_EQ(r[i], in[i]) << i;
}

TEST(SimdeShim, HighHalvesOfUnsignedProducts) {
    struct Case {
        uint16_t a, b, high;
    };
    // Several rows separate the unsigned product from the signed one. 0xFFFF * 1 has high half 0,
    // but read as -1 * 1 it would have 0xFFFF. 383 * 257 is 0x1807F, so its high half is 1.
    const Case cases[] = {
        {0, 0xFFFF, 0},
        {0xFFFF, 0xFFFF, 0xFFFE}, // 0xFFFE0001
        {0x8000, 2, 1},
        {0x8000, 0x8000, 0x4000}, // unsigned: not negative
        {255 + 128, 257, 0x0001},
        {0x1234, 0x5678, 0x0626}, // 0x06260060
        {1, 1, 0},
        {0xFFFF, 1, 0},
    };
    uint16_t a[32], b[32];
    for (int i = 0; i < 32; ++i)
        a[i] = cases[i % 8].a, b[i] = cases[i % 8].b;
    const auto r =
        lanes<uint16_t, 32>(_mm512_mulhi_epu16(vectorOf<__m512i>(a), vectorOf<__m512i>(b)));
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(r[i], cases[i % 8].high) << std::hex << a[i] << " * " << b[i];
}

TEST(SimdeShim, SignedComparisonsIntoMasks) {
    // The extremes in lanes 2 and 3 catch a comparison made by subtracting, whose difference would
    // wrap. Lane 8, 1 against -1, catches an unsigned one, which would call 1 the smaller.
    const int32_t a[16] = {-1, 0,  INT32_MIN, INT32_MAX, 5, 5, -7, 0,
                           1,  -1, INT32_MIN, 3,         2, 2, 0,  9};
    const int32_t b[16] = {0,  -1, INT32_MAX, INT32_MIN, 5, 6, -8, 0,
                           -1, 1,  INT32_MIN, 4,         2, 1, 1,  9};
    // Worked by hand, lane i in bit i: less (as signed) in lanes 0, 2, 5, 9, 11 and 14;
    // unequal in all but 4, 7, 10, 12 and 15.
    const uint16_t wantLess = 1u << 0 | 1u << 2 | 1u << 5 | 1u << 9 | 1u << 11 | 1u << 14;
    // The complement is taken in 32 bits, so the AND with 0xFFFF cuts it back to sixteen lanes.
    // The result is 0x6B6F.
    const uint16_t wantNe = 0xFFFFu & ~(1u << 4 | 1u << 7 | 1u << 10 | 1u << 12 | 1u << 15);
    EXPECT_EQ(_mm512_cmplt_epi32_mask(vectorOf<__m512i>(a), vectorOf<__m512i>(b)), wantLess);
    EXPECT_EQ(_mm512_cmpneq_epi32_mask(vectorOf<__m512i>(a), vectorOf<__m512i>(b)), wantNe);
}

TEST(SimdeShim, IntegersToFloatsRoundToNearestEven) {
    // A float has 24 significant bits, so from 2^24 on only even integers fit, and 16777217 lies
    // halfway between two floats. Near 2^30 the floats are 128 apart, which makes 64 the tie and
    // 65 the first to go up.
    const int32_t in[16] = {0,        -1,        16777216,  16777217,       16777218,
                            16777219, -16777217, INT32_MAX, INT32_MIN,      33554435,
                            7,        -123456,   1 << 30,   (1 << 30) + 64, (1 << 30) + 65,
                            100};
    const float want[16] = {0.0f,          -1.0f,         16777216.0f,    16777216.0f, // tie: even
                            16777218.0f,   16777220.0f,                                // tie: even
                            -16777216.0f,  2147483648.0f, -2147483648.0f, 33554436.0f, 7.0f,
                            -123456.0f,    1073741824.0f, 1073741824.0f, // tie at 64: even
                            1073741952.0f,                               // just past the tie: up
                            100.0f};
    const auto r = lanes<float, 16>(_mm512_cvtepi32_ps(vectorOf<__m512i>(in)));
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(r[i], want[i]) << in[i];
}

TEST(SimdeShim, FloatsToIntegersTruncateAndGiveIndefiniteOutOfRange) {
    // 2147483520 is the largest float below 2^31, and -2147483904 is the first one below -2^31.
    // The two limits are thus tried at neighbouring floats. A plain C++ cast is undefined for
    // values that do not fit, so those need handling of their own.
    const float in[16] = {1.9f,          -1.9f,          -0.0f,          0.5f, -0.5f, 2147483520.0f,
                          2147483648.0f, -2147483648.0f, -2147483904.0f, kInf, -kInf, kNaN,
                          1e10f,         123456.75f,     -7.999f,        0.0f};
    // The answer for anything out of range, infinities and NaN included, is INT32_MIN. That is
    // also the correct result for -2^31, so the two cannot be told apart from the output.
    const int32_t want[16] = {1,          -1,        0,         0,         0,
                              2147483520, INT32_MIN, INT32_MIN, // 2^31 is out; -2^31 is in
                              INT32_MIN,  INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN,
                              123456,     -7,        0};
    const auto r = lanes<int32_t, 16>(_mm512_cvttps_epi32(vectorOf<__m512>(in)));
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(r[i], want[i]) << "lane " << i << ": " << in[i];
}

TEST(SimdeShim, GatherReadsOnlyTheLanesOfTheMask) {
    // Exactly the words a gather may read: anything else is outside the allocation, which the
    // sanitizers catch.
    std::vector<int32_t> words(8);
    for (int i = 0; i < 8; ++i)
        words[i] = 100 + i;
    // Pointing at the fifth word makes negative indices valid: -4 reaches the first word and 3 the
    // last.
    const int32_t* middle = words.data() + 4;
    const int32_t index[16] = {0, -4, 3, -1, 9999, 1, -9999, 2, 0, 0, 0, 0, 0, 0, 0, 0};
    int32_t src[16];
    // Each lane gets its own fallback value, so a lane that is off shows whether it kept its own:
    // lanes 4 and 6 must give -4 and -6.
    for (int i = 0; i < 16; ++i)
        src[i] = -i;
    // The rightmost digit is lane 0.
    const __mmask16 k = 0b1111'1111'1010'1111; // lanes 4 and 6 (far outside) are off
    const auto r = lanes<int32_t, 16>(_mm512_mask_i32gather_epi32(
        vectorOf<__m512i>(src), k, vectorOf<__m512i>(index), middle, 4));
    const int32_t want[16] = {104, 100, 107, 103, -4,  105, -6,  106,
                              104, 104, 104, 104, 104, 104, 104, 104};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(r[i], want[i]) << i;
    // Scale 1: byte offsets.
    const int32_t bytes[16] = {8, -16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // With scale 1 the offset 8 is two words on, giving 106, and -16 is four words back, giving
    // 100. Lane 2 is off and keeps -2.
    const auto s = lanes<int32_t, 16>(_mm512_mask_i32gather_epi32(
        vectorOf<__m512i>(src), 0b11, vectorOf<__m512i>(bytes), middle, 1));
    EXPECT_EQ(s[0], 106);
    EXPECT_EQ(s[1], 100);
    EXPECT_EQ(s[2], -2);
}

TEST(SimdeShim, MaskedLoadsAndStoresTouchOnlyTheirLanes) {
    // Each load reads exactly the words of its mask, the first n, from an allocation of n words.
    for (int n = 0; n <= 16; ++n) {
        std::vector<uint32_t> words(size_t(n) + (n == 0)); // a zero-size vector has no data
        for (int i = 0; i < n; ++i)
            words[i] = 0xA0000000u + uint32_t(i);
        // The shift is done in 32 bits, so n 16 gives 0xFFFF without overflow; n 3 gives 0b111.
        const uint32_t k = (1u << n) - 1;
        // Lanes past n must come back as zero, not as leftovers. The word is looked up only for i
        // below n, as the vector ends there.
        const auto check = [&](const std::vector<uint32_t>& got, int lanes) {
            for (int i = 0; i < lanes; ++i)
                EXPECT_EQ(got[i], i < n ? words[i] : 0u) << "n " << n << " lane " << i;
        };
        if (n <= 4) check(lanes<uint32_t, 4>(_mm_maskz_loadu_epi32(__mmask8(k), words.data())), 4);
        if (n <= 8)
            check(lanes<uint32_t, 8>(_mm256_maskz_loadu_epi32(__mmask8(k), words.data())), 8);
        check(lanes<uint32_t, 16>(_mm512_maskz_loadu_epi32(__mmask16(k), words.data())), 16);
    }
    // A mask with holes: a store writes only its lanes, the others keep what they held.
    uint32_t value[16];
    for (int i = 0; i < 16; ++i)
        value[i] = 0xB0000000u + uint32_t(i);
    // Lanes 0, 2, 4, 5, 9, 10, 12 and 15 are on. The narrower stores use the low bits only, so the
    // 4-lane one writes lanes 0 and 2.
    const uint32_t k = 0b1001'0110'0011'0101;
    // The target is sixteen words long whatever the width of the store, and is filled with a
    // marker first. A write to a lane that is off, or past the end of a narrow store, replaces a
    // marker and is seen.
    const auto stored = [&](int lanes, auto store) {
        std::vector<uint32_t> dst(16, 0xDEADBEEF);
        store(dst.data());
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(dst[i], i < lanes && (k >> i & 1) ? value[i] : 0xDEADBEEF)
                << lanes << " lanes, lane " << i;
    };
    __m128i v4;
    __m256i v8;
    std::memcpy(&v4, value, sizeof v4);
    std::memcpy(&v8, value, sizeof v8);
    stored(4, [&](uint32_t* p) { _mm_mask_storeu_epi32(p, __mmask8(k), v4); });
    stored(8, [&](uint32_t* p) { _mm256_mask_storeu_epi32(p, __mmask8(k), v8); });
    stored(16, [&](uint32_t* p) {
        _mm512_mask_storeu_epi32(p, __mmask16(k), vectorOf<__m512i>(value));
    });
}

TEST(SimdeShim, RoundscaleRoundsToWholeNumbersByTheImmediate) {
    // The inputs include the awkward ones. 0.49999997 is the largest float below a half, and
    // adding 0.5 to it in float gives 1, so rounding by adding and flooring would fail. 1e30 is
    // already whole but fits no 32-bit integer, so a detour through integers would lose it.
    const float in[16] = {375.58f,     -375.58f, 2.5f,  -2.5f,      3.5f,  -0.5f,
                          0.99999994f, -0.0f,    0.0f,  kInf,       -kInf, 16777215.0f,
                          4194305.5f,  -1e-30f,  1e30f, 0.49999997f};
    struct Mode {
        const char* name;
        int imm8;
        float want[16];
    };
    // The low bits of the immediate choose the direction. 2.5 gives 2 down, 3 up, 2 toward zero
    // and 2 to nearest even, while 3.5 gives 4 to nearest even. A negative input that rounds to
    // zero keeps its sign, hence the -0.0f entries.
    const Mode modes[] = {
        {"down",
         _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC,
         {375, -376, 2, -3, 3, -1, 0, -0.0f, 0, kInf, -kInf, 16777215, 4194305, -1, 1e30f, 0}},
        {"up",
         _MM_FROUND_TO_POS_INF | _MM_FROUND_NO_EXC,
         {376, -375, 3, -2, 4, -0.0f, 1, -0.0f, 0, kInf, -kInf, 16777215, 4194306, -0.0f, 1e30f,
          1}},
        {"toward zero",
         _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC,
         {375, -375, 2, -2, 3, -0.0f, 0, -0.0f, 0, kInf, -kInf, 16777215, 4194305, -0.0f, 1e30f,
          0}},
        {"nearest even",
         _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC,
         {376, -376, 2, -2, 4, -0.0f, 1, -0.0f, 0, kInf, -kInf, 16777215, 4194306, -0.0f, 1e30f,
          0}},
    };
    for (const Mode& m : modes) {
        const auto r = lanes<float, 16>(_mm512_roundscale_ps(vectorOf<__m512>(in), m.imm8));
        // The bits are compared because == takes 0.0 and -0.0 as equal and would miss a lost sign.
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(std::bit_cast<uint32_t>(r[i]), std::bit_cast<uint32_t>(m.want[i]))
                << m.name << ": " << in[i] << " gave " << r[i] << ", not " << m.want[i];
    }
    // A NaN stays a NaN; and imm8[7:4] = 1 rounds to halves.
    float special[16];
    for (float& f : special)
        f = kNaN;
    // Rounding down to halves doubles, floors and halves again: 375.58 goes through 751.16 and 751
    // to 375.5, and -0.3 through -0.6 and -1 to -0.5.
    special[1] = 375.58f, special[2] = -0.3f;
    const auto r = lanes<float, 16>(
        _mm512_roundscale_ps(vectorOf<__m512>(special), 0x10 | _MM_FROUND_TO_NEG_INF));
    EXPECT_TRUE(std::isnan(r[0]));
    EXPECT_EQ(r[1], 375.5f);
    EXPECT_EQ(r[2], -0.5f);
}

#else

// With native AVX-512 the tests above are not compiled; this one keeps the suite in the report,
// marked as skipped.
TEST(SimdeShim, LeftOutWhereTheCompilerHasAvx512) {
    GTEST_SKIP() << "built with AVX-512: the shim stands aside";
}

#endif

} // namespace
