#pragma once
// The sprite kernel over a lane width, included only by the kernel translation units, each of
// which instantiates it with the operations of its instruction set. `Lanes` holds P pixels of
// four channels, one channel in each 16-bit lane, and supplies:
//   P; V load(const uint32_t*); V loadPart(const uint32_t*, int n) for n < P;
//   void store(uint32_t*, V) and storePart(uint32_t*, V, int n), which pack the channels back
//   and set the top byte; V color(uint32_t argb) (one pixel's channels in every pixel);
//   V mul(V, V) and mulhi(V, V) (the low and high halves of the products; mulhi only where
//   div255 below is not given), V add(V, V),
//   V sub(V, V), V splat(uint16_t); V alpha(V) (each pixel's alpha in all four of its lanes);
//   and optionally load8(const uint32_t*, V& a, V& b) and store8(uint32_t*, V a, V b), eight
//   pixels in two vectors in any order of pixels that store8 undoes, and div255(V), the route's
//   own way to blend.hpp's div255 where mulhi would be slow.
// The arithmetic is shadeTexel's (device_sprite.cpp) exactly. Plain expressions only: no
// library templates, which this file's instruction set would otherwise leak to other files.
#include <kelpa/platform/device/sprite_kernel.hpp>

namespace kelpa::d3d::lanes {

// Eight pixels, a multiple of every lane width: the bullets' width, given a path of its own.
inline constexpr int32_t kBulletWidth = 8;

// ((v + 128) * 257) >> 16, blend.hpp's div255.
template <class L, class V> inline V div255(V v) {
    if constexpr (requires { L::div255(v); })
        return L::div255(v);
    else
        return L::mulhi(L::add(v, L::splat(128)), L::splat(257));
}

template <class L, class V> inline V shade(V dst, V texel, V color) {
    const V tint = div255<L>(L::mul(texel, color));
    const V a = L::alpha(tint);
    return L::add(div255<L>(L::mul(tint, a)), div255<L>(L::mul(dst, L::sub(L::splat(255), a))));
}

template <class L>
concept HasRowsOfEight = requires(const uint32_t* from, uint32_t* to, typename L::V v) {
    L::load8(from, v, v);
    L::store8(to, v, v);
};

// Eight pixels of a row: d[0..8) from texels t[0..8).
template <class L, class V> inline void shade8(uint32_t* d, const uint32_t* t, V color) {
    if constexpr (HasRowsOfEight<L>) {
        V d0, d1, t0, t1;
        L::load8(d, d0, d1);
        L::load8(t, t0, t1);
        L::store8(d, shade<L>(d0, t0, color), shade<L>(d1, t1, color));
    } else {
        for (int32_t i = 0; i < 8; i += L::P)
            L::store(d + i, shade<L>(L::load(d + i), L::load(t + i), color));
    }
}

template <class L>
inline void shadeBand(uint32_t* frame, size_t pitch, int32_t top, int32_t bottom,
                      const SpriteCommand* commands, const SpriteIndex* i,
                      const SpriteIndex* last) {
    for (; i != last; ++i) {
        const SpriteCommand* c = commands + *i;
        const int32_t y0 = c->y0 > top ? c->y0 : top;
        const int32_t y1 = c->y0 + c->h < bottom ? c->y0 + c->h : bottom;
        const auto color = L::color(c->color);
        const int32_t w = c->w;
        const uint32_t* t = c->texels + size_t(y0 - c->y0) * c->texPitch;
        uint32_t* d = frame + size_t(y0) * pitch + c->x0;
        if (w == kBulletWidth) { // the common case: rows of whole vectors, unrolled
            for (int32_t y = y0; y < y1; ++y, t += c->texPitch, d += pitch)
                shade8<L>(d, t, color);
            continue;
        }
        for (int32_t y = y0; y < y1; ++y, t += c->texPitch, d += pitch) {
            int32_t k = 0;
            for (; k + 8 <= w; k += 8)
                shade8<L>(d + k, t + k, color);
            for (; k + L::P <= w; k += L::P)
                L::store(d + k, shade<L>(L::load(d + k), L::load(t + k), color));
            if (k < w)
                L::storePart(d + k,
                             shade<L>(L::loadPart(d + k, w - k), L::loadPart(t + k, w - k), color),
                             w - k);
        }
    }
}

} // namespace kelpa::d3d::lanes
