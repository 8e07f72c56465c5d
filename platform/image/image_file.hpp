#pragma once
// Image files for textures: the header is read first so that an image larger than a texture
// can be is refused before its pixels are decoded; then the pixels are decoded to ARGB and the
// colour key applied.
#include "common/color.hpp"
#include "platform/os/image_codec.hpp"

#include <cstdint>
#include <span>

namespace kelpa::image {

// The largest texture the device takes.
inline constexpr uint32_t kMaxTextureSize = 4096;

// Width and height as the header claims them, for the formats whose header we read (BMP,
// PNG, JPEG); false for other formats, which the decoder sizes while decoding.
bool peekImageSize(std::span<const uint8_t> bytes, int64_t& width, int64_t& height);

// Decodes image bytes (BMP, PNG, JPEG, or Targa when `type` says so: a file's extension, as
// "TGA", names the format where its bytes cannot tell it) into ARGB words; texels whose colour
// matches the key's (an opaque key matches any opaque texel of that colour) become 0. Raises
// hrInvalidData for anything that is not an image the device can take.
platform::DecodedImage decodeImageBytes(std::span<const uint8_t> bytes, Color colorKey, bool useKey,
                                        const char* type = nullptr);

} // namespace kelpa::image
