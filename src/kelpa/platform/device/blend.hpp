#pragma once
// Integer blending shared by every path that writes the back buffer.
#include <kelpa/platform/device/surface.hpp>

#include <cstdint>

namespace kelpa::d3d {

// x / 255 rounded to nearest, exact for x in [0, 65535].
constexpr uint32_t div255(uint32_t x) {
    return ((x + 128) * 257) >> 16;
}

// Source over destination by alpha a (0..255): div255(s·a) + div255(d·(255 − a)) per channel,
// the top byte opaque (surface.hpp).
constexpr uint32_t blendOver(uint32_t dst, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    const uint32_t ia = 255 - a;
    const uint32_t outR = div255(r * a) + div255(((dst >> 16) & 0xFF) * ia);
    const uint32_t outG = div255(g * a) + div255(((dst >> 8) & 0xFF) * ia);
    const uint32_t outB = div255(b * a) + div255((dst & 0xFF) * ia);
    return kOpaque | (outR << 16) | (outG << 8) | outB;
}

} // namespace kelpa::d3d
