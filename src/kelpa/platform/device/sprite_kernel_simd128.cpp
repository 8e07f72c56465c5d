// The sprite kernel with WebAssembly's 128-bit vectors, four pixels at a time in two vectors
// of two. Built with -msimd128 for the browser, where every engine that runs the page has them.
#include <kelpa/platform/device/sprite_kernel_lanes.hpp>

#if defined(__wasm_simd128__)
#include <wasm_simd128.h>

namespace kelpa::d3d::KELPA_ROUTE_NAMESPACE {
namespace {

// Four pixels' channels, widened to 16 bits: pixels 0 and 1 in `lo`, 2 and 3 in `hi`. Four
// rather than two, so that each group of four is packed back with one narrowing and stored
// with one store.
struct Quad {
    v128_t lo, hi;
};

struct Simd128 {
    using V = Quad;
    static constexpr int32_t P = 4;
    // A constant the compiler may no longer rebuild at each use: left to itself it writes every
    // vector constant in the loop, where the engine builds it anew each time from immediates,
    // rather than once in a register before it.
    static v128_t held(v128_t k) {
        __asm__("" : "+r"(k));
        return k;
    }
    static v128_t widen(v128_t packed) { return wasm_u16x8_extend_low_u8x16(packed); }
    static V load(const uint32_t* p) { return {wasm_u16x8_load8x8(p), wasm_u16x8_load8x8(p + 2)}; }
    // The first n pixels (n < 4), reading no word after them.
    static V loadPart(const uint32_t* p, int32_t n) {
        const v128_t zero = wasm_i64x2_const(0, 0);
        if (n == 1) return {widen(wasm_v128_load32_zero(p)), zero};
        if (n == 2) return {wasm_u16x8_load8x8(p), zero};
        return {wasm_u16x8_load8x8(p), widen(wasm_v128_load32_zero(p + 2))};
    }
    static v128_t pack(V v) {
        return wasm_v128_or(wasm_u8x16_narrow_i16x8(v.lo, v.hi),
                            held(wasm_i32x4_const(int32_t(0xFF000000u), int32_t(0xFF000000u),
                                                  int32_t(0xFF000000u), int32_t(0xFF000000u))));
    }
    static void store(uint32_t* p, V v) { wasm_v128_store(p, pack(v)); }
    static void storePart(uint32_t* p, V v, int32_t n) {
        const v128_t packed = pack(v);
        if (n == 1) return wasm_v128_store32_lane(p, packed, 0);
        wasm_v128_store64_lane(p, packed, 0);
        if (n == 3) wasm_v128_store32_lane(p + 2, packed, 2);
    }
    static V color(uint32_t c) {
        const v128_t v = widen(wasm_i32x4_splat(int32_t(c)));
        return {v, v};
    }
    static V mul(V a, V b) { return {wasm_i16x8_mul(a.lo, b.lo), wasm_i16x8_mul(a.hi, b.hi)}; }
    static V add(V a, V b) { return {wasm_i16x8_add(a.lo, b.lo), wasm_i16x8_add(a.hi, b.hi)}; }
    static V sub(V a, V b) { return {wasm_i16x8_sub(a.lo, b.lo), wasm_i16x8_sub(a.hi, b.hi)}; }
    static V splat(uint16_t v) {
        const v128_t s = held(wasm_i16x8_splat(int16_t(v)));
        return {s, s};
    }
    static v128_t alpha(v128_t v) { return wasm_i16x8_shuffle(v, v, 3, 3, 3, 3, 7, 7, 7, 7); }
    static V alpha(V v) { return {alpha(v.lo), alpha(v.hi)}; }
    // WebAssembly has no 16-bit high-half multiply: blend.hpp's ((v + 128) * 257) >> 16 is
    // (x + (x >> 8)) >> 8 with x = v + 128, which fits 16 bits for every product of two bytes.
    static v128_t div255(v128_t v) {
        const v128_t x = wasm_i16x8_add(v, held(wasm_i16x8_splat(128)));
        return wasm_u16x8_shr(wasm_i16x8_add(x, wasm_u16x8_shr(x, 8)), 8);
    }
    static V div255(V v) { return {div255(v.lo), div255(v.hi)}; }
    // The template's mulhi is used only in its div255, which this route gives itself.
    static V mulhi(V, V) = delete;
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
