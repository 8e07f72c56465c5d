#pragma once
// Image decoding through SDL2_image, to 32-bit ARGB words. Only the texture formats are
// offered: SDL2_image's other decoders (vector, IFF and GIF images) leak or corrupt memory on
// malformed files (found by fuzzing), and none of them is a texture format. Every allocation
// the decoders make is capped, so a file cannot ask for more memory than a texture can hold.
#include <cstdint>
#include <span>
#include <vector>

namespace kelpa::platform {

enum class ImageFormat { unknown, bmp, png, jpeg, targa };

// The format the bytes' signature shows; Targa has none, so `targaByName` (the file's
// extension says so) stands in for it.
ImageFormat sniffImageFormat(std::span<const uint8_t> bytes, bool targaByName);

struct DecodedImage {
    uint32_t width = 0, height = 0;
    std::vector<uint32_t> argb; // row after row, pitch = width
};

// Raises hrInvalidData for bytes that do not decode or give an image wider or taller than
// `maxSide`, hrOutOfMemory when conversion fails.
DecodedImage decodeImage(std::span<const uint8_t> bytes, ImageFormat format, uint32_t maxSide);

} // namespace kelpa::platform
