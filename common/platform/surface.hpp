#pragma once
// Pixel stores of the software device. Colour surfaces hold packed ARGB words; the
// depth-stencil surface holds (depth24 << 8) | stencil8 words, depth 0xFFFFFF being 1.0.
#include "common/platform/d3d_types.hpp"

#include <cstdint>
#include <memory>
#include <vector>

namespace kelpa::d3d {

struct Surface {
    uint32_t width = 0, height = 0;
    Format format = FMT_UNKNOWN;
    std::vector<uint32_t> pixels; // row after row, pitch = width

    Surface() = default;
    Surface(uint32_t w, uint32_t h, Format f) : width(w), height(h), format(f), pixels(size_t{w} * h) {}
    uint32_t* row(uint32_t y) { return pixels.data() + size_t{y} * width; }
    const uint32_t* row(uint32_t y) const { return pixels.data() + size_t{y} * width; }
    uint32_t at(uint32_t x, uint32_t y) const { return pixels[size_t{y} * width + x]; }
};

inline constexpr uint32_t kDepthMax = 0xFFFFFF;
constexpr uint32_t depthOf(uint32_t word) { return word >> 8; }
constexpr uint32_t stencilOf(uint32_t word) { return word & 0xFF; }

// The largest texture the device takes, as devices of its class did; larger images are
// refused before their pixels are decoded.
inline constexpr uint32_t kMaxTextureSize = 4096;

// A texture with its full mip chain, level 0 first. Always 32-bit ARGB.
struct Texture {
    std::vector<Surface> levels;
    uint32_t width() const { return levels.empty() ? 0 : levels[0].width; }
    uint32_t height() const { return levels.empty() ? 0 : levels[0].height; }
    uint32_t levelCount() const { return static_cast<uint32_t>(levels.size()); }
};

using SurfaceRef = std::shared_ptr<Surface>;
using TextureRef = std::shared_ptr<Texture>;

} // namespace kelpa::d3d
