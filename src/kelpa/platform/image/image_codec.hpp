#pragma once
// Image decoding to 32-bit ARGB words: JPEG through libjpeg, PNG through libpng (whose
// progressive reader stops inflating once the rows are complete), BMP and Targa through
// SDL2_image. Only the texture formats are offered: SDL2_image's other decoders (vector, IFF and
// GIF images) leak or corrupt memory on malformed files (found by fuzzing), and none of them is a
// texture format. Each decoder is held to the same limits: the image's size is known before its
// pixels are, and what a decoder may allocate besides the pixels it returns is capped.
// Frames go the other way, to PNG files.
#include <cstdint>
#include <kelpa/common/export.hpp>
#include <span>
#include <string>
#include <vector>

namespace kelpa::platform {

enum class ImageFormat { unknown, bmp, png, jpeg, targa };

// The format the bytes' signature shows; Targa has none, so `targaByName` (the file's
// extension says so) stands in for it.
KELPA_API ImageFormat sniffImageFormat(std::span<const uint8_t> bytes, bool targaByName);

// What one decode may take: `maxSide` texels on each side, and `workingBytes` of memory besides
// the pixels it returns, the file's own bytes included.
struct DecodeLimits {
    uint32_t maxSide;
    uint64_t workingBytes;
};

// Raises hrInvalidData, naming the size, unless both sides are 1 to `maxSide`.
KELPA_API void checkImageSize(int64_t width, int64_t height, uint32_t maxSide);

struct DecodedImage {
    uint32_t width = 0, height = 0;
    std::vector<uint32_t> argb; // row after row, pitch = width
};

// Width and height from a JPEG's frame header, read by the decoder itself (it skips the markers
// it skips when decoding); raises hrInvalidData, with the decoder's reason, when it finds none.
KELPA_API void readJpegSize(std::span<const uint8_t> bytes, uint32_t& width, uint32_t& height);

// Decodes `bytes`, which it takes over and lets go of as soon as the decoder has read them.
// Raises hrInvalidData, with the reason, for bytes that do not decode completely (a file cut
// short, an image beyond the limits, colours that cannot be shown), hrOutOfMemory when
// conversion fails.
KELPA_API DecodedImage decodeImage(std::vector<uint8_t> bytes, ImageFormat format,
                                   const DecodeLimits& limits);

// Writes `height` rows of `width` XRGB words (a back buffer's) to `path` as an opaque 24-bit PNG:
// the top byte of each word is ignored. Raises errInvalidArgument when the words are not
// width x height of them (or there are none), a platform error when the file cannot be written.
KELPA_API void savePng(const std::string& path, std::span<const uint32_t> xrgb, uint32_t width,
                       uint32_t height);

} // namespace kelpa::platform
