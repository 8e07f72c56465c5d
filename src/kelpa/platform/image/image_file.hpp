#pragma once
// Image files for textures. The header is read the way the format's decoder reads it, so that an
// image larger than a texture can be is refused before its pixels are decoded, and a body shorter
// than the header promises is refused before anything is made for it; then the pixels are decoded
// to ARGB and the colour key applied.
#include <kelpa/common/color.hpp>
#include <kelpa/common/export.hpp>
#include <kelpa/platform/image/image_codec.hpp>

#include <cstdint>
#include <span>
#include <vector>

namespace kelpa::image {

// The largest texture the device takes.
inline constexpr uint32_t kMaxTextureSize = 4096;
// What decoding may use besides the texels it produces, the file's own bytes included.
inline constexpr uint64_t kDecodeWorkingBytes = uint64_t{64} << 20;
// No image file a texture can come from is larger than the largest texture's uncompressed
// pixels and a header.
inline constexpr uint64_t kMaxImageFileBytes =
    uint64_t{kMaxTextureSize} * kMaxTextureSize * 4 + (uint64_t{64} << 10);

struct ImageSize {
    int64_t width = 0, height = 0;
};

// Width and height as the header gives them, read the way the format's decoder reads them (a
// JPEG's by the decoder itself). Raises hrInvalidData, with the reason, when the bytes hold no
// header of a format textures are made from.
KELPA_API ImageSize readImageSize(std::span<const uint8_t> bytes, platform::ImageFormat format);

// Decodes image bytes (BMP, PNG, JPEG, or Targa when `type` says so: a file's extension, as
// "TGA", names the format where its bytes cannot tell it) into ARGB words; texels whose colour
// matches the key's (an opaque key matches any opaque texel of that colour) become 0. Raises
// hrInvalidData, with the reason, for anything that is not a whole image the device can take.
KELPA_API platform::DecodedImage decodeImageBytes(std::vector<uint8_t> bytes, Color colorKey,
                                                  bool useKey, const char* type = nullptr);

} // namespace kelpa::image
