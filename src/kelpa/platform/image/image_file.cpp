#include <kelpa/platform/image/image_file.hpp>

#include <kelpa/common/errors.hpp>

#include <algorithm>
#include <cstring>
#include <string>
#include <strings.h>

namespace kelpa::image {
namespace {

using platform::ImageFormat;

[[noreturn]] void refuse(const std::string& why) {
    raisePlatform(hrInvalidData, why);
}

uint32_t le16(const uint8_t* p) {
    return p[0] | (p[1] << 8);
}
uint32_t le32(const uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24);
}
uint32_t be32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}

// ---- BMP, as SDL reads it ----

constexpr std::size_t kBmpFileHeader = 14;
constexpr uint32_t kBmpCoreHeader = 12; // OS/2: 16-bit sizes
constexpr uint32_t kBmpInfoHeader = 40;
constexpr uint32_t kBmpRle8 = 1, kBmpRle4 = 2, kBmpBitFields = 3;

ImageSize bmpSize(std::span<const uint8_t> b) {
    if (b.size() < kBmpFileHeader + 12) refuse("BMP header cut short");
    const uint32_t headerSize = le32(&b[14]);
    if (headerSize == kBmpCoreHeader) return {le16(&b[18]), le16(&b[20])};
    if (headerSize < kBmpInfoHeader || b.size() < kBmpFileHeader + kBmpInfoHeader)
        refuse("BMP header cut short or of an unknown kind");
    const int64_t height = static_cast<int32_t>(le32(&b[22]));
    return {static_cast<int32_t>(le32(&b[18])), height < 0 ? -height : height}; // < 0: top-down
}

// Uncompressed rows are read whole from where the header says the pixels start; rows of eight
// bits and more are padded as SDL pads them.
void checkBmpBody(std::span<const uint8_t> b, const ImageSize& size) {
    const bool core = le32(&b[14]) == kBmpCoreHeader;
    const uint32_t bits = le16(&b[core ? 24 : 28]);
    const uint32_t compression = core ? 0 : le32(&b[30]);
    // SDL reads other kinds (an embedded JPEG or PNG, alpha bit fields, CMYK) as if they were
    // plain pixels.
    if (compression > kBmpBitFields) {
        const char* kinds[] = {"JPEG", "PNG", "alpha bit fields"};
        const std::string kind = compression <= 6 ? kinds[compression - 4] : "of an unknown kind";
        refuse("BMP compressed " + std::string(compression <= 6 ? "as " : "") + kind + " (" +
               std::to_string(compression) +
               "): only plain, run-length and bit-field BMPs are read");
    }
    if (compression == kBmpRle8 || compression == kBmpRle4) return; // SDL stops at a cut packet
    const uint64_t w = static_cast<uint64_t>(size.width);
    const uint64_t row = bits < 8 ? (w * bits + 31) / 32 * 4 : (w * ((bits + 7) / 8) + 3) / 4 * 4;
    if (le32(&b[10]) + row * static_cast<uint64_t>(size.height) > b.size())
        refuse("BMP pixels cut short");
}

// ---- PNG ----

constexpr std::size_t kPngSignature = 8;

ImageSize pngSize(std::span<const uint8_t> b) {
    // The first chunk must be the 13-byte IHDR.
    if (b.size() < kPngSignature + 8 + 13 || be32(&b[8]) != 13 || std::memcmp(&b[12], "IHDR", 4))
        refuse("PNG without its IHDR header");
    return {be32(&b[16]), be32(&b[20])};
}

// Every chunk lies inside the file, up to and with the closing IEND.
void checkPngBody(std::span<const uint8_t> b) {
    std::size_t at = kPngSignature;
    while (b.size() - at >= 12) {
        const uint64_t length = be32(&b[at]);
        if (length > b.size() - at - 12) break;
        if (std::memcmp(&b[at + 4], "IEND", 4) == 0) return;
        at += 12 + static_cast<std::size_t>(length);
    }
    refuse("PNG cut short: no IEND chunk");
}

// ---- Targa, as SDL reads it ----

constexpr std::size_t kTgaHeader = 18;
constexpr uint8_t kTgaRleTypes = 8; // type bit: run-length encoded
constexpr uint8_t kTgaMapped = 1, kTgaMappedRle = 9;
constexpr std::size_t kTgaMaxIndexed = 256; // entries eight-bit indices reach

ImageSize tgaSize(std::span<const uint8_t> b) {
    if (b.size() < kTgaHeader) refuse("Targa header cut short");
    return {le16(&b[12]), le16(&b[14])};
}

// The pixels follow the header, the id field and the colour map; run-length packets may cross
// rows, and must cover every texel.
void checkTgaBody(std::span<const uint8_t> b, const ImageSize& size) {
    const uint64_t bpp = (b[16] + 7u) / 8;
    const uint64_t mapBytes = b[1] ? uint64_t{le16(&b[5])} * ((b[7] + 7u) / 8) : 0;
    uint64_t at = kTgaHeader + b[0] + mapBytes;
    const uint64_t texels = static_cast<uint64_t>(size.width) * static_cast<uint64_t>(size.height);
    if (bpp == 0) refuse("Targa of 0 bits per texel");
    if (at > b.size()) refuse("Targa header cut short");
    if (!(b[2] & kTgaRleTypes)) {
        if (texels * bpp > b.size() - at) refuse("Targa pixels cut short");
        return;
    }
    for (uint64_t done = 0; done < texels;) {
        if (at >= b.size()) refuse("Targa pixels cut short");
        const uint8_t packet = b[at++];
        const uint64_t n = (packet & 0x7Fu) + 1;
        at += packet & 0x80 ? bpp : n * bpp;
        if (at > b.size()) refuse("Targa pixels cut short");
        done += n;
    }
}

// SDL reads a colour map as if it began at entry 0; a map whose first entry has another index
// gets that many unused entries in front, so that each texel's index finds its colour.
void startTgaMapAtZero(std::vector<uint8_t>& b) {
    const bool mapped = b[2] == kTgaMapped || b[2] == kTgaMappedRle;
    const uint32_t first = le16(&b[3]);
    if (!b[1] || !mapped || first == 0) return;
    const std::size_t entry = (b[7] + 7u) / 8;
    const std::size_t length = le16(&b[5]);
    const std::size_t at = kTgaHeader + b[0];
    if (entry == 0 || at + length * entry > b.size()) refuse("Targa colour map cut short");
    const std::size_t kept =
        std::min(length, kTgaMaxIndexed - std::min<std::size_t>(first, kTgaMaxIndexed));
    const std::size_t total = std::min<std::size_t>(first, kTgaMaxIndexed) + kept;
    std::vector<uint8_t> out(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(at));
    out.resize(at + (total - kept) * entry, 0);
    out.insert(out.end(), b.begin() + static_cast<std::ptrdiff_t>(at),
               b.begin() + static_cast<std::ptrdiff_t>(at + kept * entry));
    out.insert(out.end(), b.begin() + static_cast<std::ptrdiff_t>(at + length * entry), b.end());
    out[3] = out[4] = 0;
    out[5] = static_cast<uint8_t>(total);
    out[6] = static_cast<uint8_t>(total >> 8);
    b = std::move(out);
}

} // namespace

ImageSize readImageSize(std::span<const uint8_t> bytes, ImageFormat format) {
    switch (format) {
    case ImageFormat::bmp:
        return bmpSize(bytes);
    case ImageFormat::png:
        return pngSize(bytes);
    case ImageFormat::jpeg: {
        uint32_t w = 0, h = 0;
        platform::readJpegSize(bytes, w, h);
        return {w, h};
    }
    case ImageFormat::targa:
        return tgaSize(bytes);
    case ImageFormat::unknown:
        break;
    }
    refuse("not a BMP, PNG, JPEG or Targa file");
}

platform::DecodedImage decodeImageBytes(std::vector<uint8_t> bytes, Color colorKey, bool useKey,
                                        const char* type) {
    const bool targa = type && strcasecmp(type, "TGA") == 0;
    if (bytes.empty()) refuse("the file is empty");
    const ImageFormat format = platform::sniffImageFormat(bytes, targa);
    const ImageSize size = readImageSize(bytes, format);
    platform::checkImageSize(size.width, size.height, kMaxTextureSize);
    if (format == ImageFormat::bmp) checkBmpBody(bytes, size);
    if (format == ImageFormat::png) checkPngBody(bytes);
    if (format == ImageFormat::targa) {
        checkTgaBody(bytes, size);
        startTgaMapAtZero(bytes);
    }

    platform::DecodedImage image =
        platform::decodeImage(std::move(bytes), format, {kMaxTextureSize, kDecodeWorkingBytes});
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
