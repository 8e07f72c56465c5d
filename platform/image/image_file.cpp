/*
 * Turns the bytes of an image file into ARGB texels, with those of the key colour blanked.
 * decodeImageBytes first asks peekImageSize what size the header claims and refuses one outside
 * the limits, then hands the bytes to the platform codec. A header that cannot be read is no error
 * here: the codec gets the same limit and checks the decoded size against it.
 */
#include "platform/image/image_file.hpp"

#include "common/errors.hpp"

#include <strings.h>

namespace kelpa::image {
namespace {

uint32_t le16(const uint8_t* p) {
    return p[0] | (p[1] << 8);
}
uint32_t le32(const uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24);
}
uint32_t be16(const uint8_t* p) {
    return (p[0] << 8) | p[1];
}
uint32_t be32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}

// Steps from segment to segment behind the two-byte start marker until a frame header gives the
// size, height before width. The length counts its own two bytes, so a segment at 2 with length 16
// puts the next at 20.
bool peekJpeg(std::span<const uint8_t> b, int64_t& w, int64_t& h) {
    std::size_t i = 2;
    while (i + 9 < b.size()) {
        if (b[i] != 0xFF) return false;
        const uint8_t marker = b[i + 1];
        if (marker == 0xFF) {
            ++i;
            continue;
        }
        const std::size_t len = be16(&b[i + 2]);
        const bool sof =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (sof) {
            h = be16(&b[i + 5]);
            w = be16(&b[i + 7]);
            return true;
        }
        if (len < 2) return false;
        i += 2 + len;
    }
    return false;
}

} // namespace

bool peekImageSize(std::span<const uint8_t> b, int64_t& width, int64_t& height) {
    if (b.size() >= 26 && b[0] == 'B' && b[1] == 'M') {
        const uint32_t headerSize = le32(&b[14]);
        if (headerSize == 12) { // OS/2 core header: 16-bit sizes
            width = le16(&b[18]);
            height = le16(&b[20]);
        } else {
            // Both are signed in this header. Widening to 64 bits before the sign is turned keeps
            // even the lowest 32-bit height from overflowing.
            width = static_cast<int32_t>(le32(&b[18]));
            height = static_cast<int32_t>(le32(&b[22]));
            if (height < 0) height = -height; // top-down rows
        }
        return true;
    }
    if (b.size() >= 24 && b[0] == 0x89 && b[1] == 'P' && b[2] == 'N' && b[3] == 'G') {
        width = be32(&b[16]);
        height = be32(&b[20]);
        return true;
    }
    if (b.size() >= 4 && b[0] == 0xFF && b[1] == 0xD8) return peekJpeg(b, width, height);
    return false;
}

platform::DecodedImage decodeImageBytes(std::span<const uint8_t> bytes, Color colorKey, bool useKey,
                                        const char* type) {
    int64_t w = 0, h = 0;
    if (peekImageSize(bytes, w, h) &&
        (w <= 0 || h <= 0 || w > kMaxTextureSize || h > kMaxTextureSize))
        raisePlatform(hrInvalidData, "image size outside what the device takes");
    const bool targa = type && strcasecmp(type, "TGA") == 0;
    platform::DecodedImage image =
        platform::decodeImage(bytes, platform::sniffImageFormat(bytes, targa), kMaxTextureSize);
    // A key with alpha below 255 must equal the whole word: 0x80FF00FF leaves the texel 0xFFFF00FF
    // alone.
    if (useKey)
        for (uint32_t& c : image.argb) {
            // The key names a colour; an opaque key ignores the texel's own alpha.
            const bool match = alphaOf(colorKey) == 0xFF
                                   ? (c & 0xFFFFFF) == (colorKey & 0xFFFFFF) && alphaOf(c) == 0xFF
                                   : c == colorKey;
            if (match) c = 0;
        }
    return image;
}

} // namespace kelpa::image
