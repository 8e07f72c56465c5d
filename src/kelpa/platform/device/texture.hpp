#pragma once
// Textures made from decoded images: level 0 is the image, each further level halves the one
// before with a 2x2 box filter, down to the level count asked for or to 1x1.
#include <kelpa/common/export.hpp>
#include <kelpa/platform/device/surface.hpp>

#include <cstdint>
#include <vector>

namespace kelpa::d3d {

// `mipLevels` 0 asks for the whole chain.
KELPA_API TextureRef makeTexture(uint32_t width, uint32_t height, std::vector<uint32_t> argb,
                                 uint32_t mipLevels);

// Halves a level with a 2x2 box filter (edges clamp for odd sizes).
KELPA_API Surface boxDownsample(const Surface& s);

} // namespace kelpa::d3d
