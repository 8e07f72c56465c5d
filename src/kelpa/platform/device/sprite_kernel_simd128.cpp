// The sprite kernel with WebAssembly's 128-bit vectors, two pixels at a time. Built with
// -msimd128 for the browser, where every engine that runs the page has them.
#include <kelpa/platform/device/sprite_kernel_lanes.hpp>

#if defined(__wasm_simd128__)
#include <wasm_simd128.h>

namespace kelpa::d3d::KELPA_ROUTE_NAMESPACE {
namespace {

struct Simd128 {
    using V = v128_t;
    static constexpr int32_t P = 2;
    static V widen(v128_t packed) { return wasm_u16x8_extend_low_u8x16(packed); }
    static V load(const uint32_t* p) { return widen(wasm_v128_load64_zero(p)); }
    static V loadPart(const uint32_t* p, int32_t) { return widen(wasm_v128_load32_zero(p)); }
    static v128_t narrow(V v) {
        return wasm_v128_or(wasm_u8x16_narrow_i16x8(v, v), wasm_i32x4_splat(int32_t(0xFF000000u)));
    }
    static void store(uint32_t* p, V v) {
        const int64_t two = wasm_i64x2_extract_lane(narrow(v), 0);
        __builtin_memcpy(p, &two, sizeof two);
    }
    static void storePart(uint32_t* p, V v, int32_t) {
        *p = static_cast<uint32_t>(wasm_i32x4_extract_lane(narrow(v), 0));
    }
    static V color(uint32_t c) { return widen(wasm_i32x4_splat(int32_t(c))); }
    static V mul(V a, V b) { return wasm_i16x8_mul(a, b); }
    // The high halves of the eight 32-bit products.
    // The high halves of the eight 32-bit products. WebAssembly has no such multiply, and the
    // template asks for it only in div255, as x * 257 with x at most 255 * 255 + 128: there the
    // high half is (x + (x >> 8)) >> 8, which fits 16 bits, without a multiply. The factor is a
    // constant where the template calls, so the test goes at compile time.
    static V mulhi(V a, V b) {
        if (wasm_i16x8_all_true(wasm_i16x8_eq(b, wasm_i16x8_splat(257))))
            return wasm_u16x8_shr(wasm_i16x8_add(a, wasm_u16x8_shr(a, 8)), 8);
        return wasm_i16x8_shuffle(wasm_u32x4_extmul_low_u16x8(a, b),
                                  wasm_u32x4_extmul_high_u16x8(a, b), 1, 3, 5, 7, 9, 11, 13, 15);
    }
    static V add(V a, V b) { return wasm_i16x8_add(a, b); }
    static V sub(V a, V b) { return wasm_i16x8_sub(a, b); }
    static V splat(uint16_t v) { return wasm_i16x8_splat(int16_t(v)); }
    static V alpha(V v) { return wasm_i16x8_shuffle(v, v, 3, 3, 3, 3, 7, 7, 7, 7); }
};

} // namespace

void fillWordsSimd128(uint32_t* p, size_t n, uint32_t value) {
    const v128_t v = wasm_i32x4_splat(static_cast<int32_t>(value));
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        wasm_v128_store(p + i, v);
        wasm_v128_store(p + i + 4, v);
        wasm_v128_store(p + i + 8, v);
        wasm_v128_store(p + i + 12, v);
    }
    for (; i < n; ++i)
        p[i] = value;
}

void shadeBandSimd128(uint32_t* frame, size_t pitch, int32_t top, int32_t bottom,
                      const SpriteCommand* commands, const SpriteIndex* first,
                      const SpriteIndex* last) {
    lanes::shadeBand<Simd128>(frame, pitch, top, bottom, commands, first, last);
}

} // namespace kelpa::d3d::KELPA_ROUTE_NAMESPACE
#endif
