#pragma once
// Image decoding for textures: the header is read first so that an image larger than the
// device takes is refused before its pixels are decoded.
#include "common/color.hpp"
#include "common/platform/surface.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kelpa::d3d {

// Width and height as the header claims them, for the formats whose header we read (BMP,
// PNG, JPEG); false for other formats, which SDL2_image sizes while decoding.
bool peekImageSize(std::span<const uint8_t> bytes, int64_t& width, int64_t& height);

// Decodes image bytes (BMP, PNG, JPEG, or Targa when `type` says so) into a 32-bit texture with its full box-filtered mip chain; texels whose
// colour matches the key's (an opaque key matches any opaque texel of that colour) become 0.
// Raises hrInvalidData for anything that is not an image the device can take.
// `type` names the format where its bytes cannot tell it (a file's extension, as "TGA").
TextureRef textureFromImageBytes(std::span<const uint8_t> bytes, Color colorKey, bool useKey,
                                 uint32_t mipLevels, const char* type = nullptr);

// Reads a regular file whole; raises a platform error for anything else.
std::vector<uint8_t> readFileBytes(const std::string& path, uint64_t limit);

// Halves a level with a 2x2 box filter (edges clamp for odd sizes).
Surface boxDownsample(const Surface& s);

} // namespace kelpa::d3d
