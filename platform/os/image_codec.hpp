#pragma once
// Image decoding through SDL2_image, to 32-bit ARGB words. Only the texture formats are
// offered: SDL2_image's other decoders (vector, IFF and GIF images) leak or corrupt memory on
// malformed files (found by fuzzing), and none of them is a texture format. Every allocation
// the decoders make is capped, so a file cannot ask for more memory than a texture can hold.
// Frames go the other way, to PNG files.
#include <cstdint>
#include <span>
#include <string>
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

// Writes `height` rows of `width` XRGB words (a back buffer's) to `path` as an opaque 24-bit PNG:
// the top byte of each word is ignored. Raises errInvalidArgument when the words are not
// width x height of them (or there are none), a platform error when the file cannot be written.
void savePng(const std::string& path, std::span<const uint32_t> xrgb, uint32_t width,
             uint32_t height);

} // namespace kelpa::platform
