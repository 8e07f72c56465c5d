/*
 * Turns the raw bytes of an image file into a mip-mapped ARGB texture. The bytes come from
 * readFileBytes or from a caller's own buffer. textureFromImageBytes caps SDL's allocations,
 * checks the size the header claims, lets SDL2_image decode, applies the colour key to level 0 and
 * then derives the smaller levels from it. The allocation cap is process-wide state: once
 * installed it also governs SDL allocations made elsewhere. Failures leave through raisePlatform,
 * so a texture that is returned has at least one level.
 */
#include "common/platform/image_file.hpp"

#include "common/errors.hpp"

#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <sys/stat.h>

namespace kelpa::d3d {
namespace {

// These readers assemble words byte by byte, so neither alignment nor the host's byte order
// matters. They check no bounds; callers test the length first. The top byte is widened before its
// shift because 0x80 << 24 does not fit a signed int.
uint32_t le16(const uint8_t* p) { return p[0] | (p[1] << 8); }
uint32_t le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
uint32_t be16(const uint8_t* p) { return (p[0] << 8) | p[1]; }
uint32_t be32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3]; }

// Walks the JPEG segments from just after the two-byte start marker until a frame header gives the
// size. The loop condition keeps every read, up to b[i + 8], inside the span.
bool peekJpeg(std::span<const uint8_t> b, int64_t& w, int64_t& h) {
    std::size_t i = 2;
    while (i + 9 < b.size()) {
        if (b[i] != 0xFF) return false;
        const uint8_t marker = b[i + 1];
        // Repeated 0xFF bytes before a marker are padding, so step over one and look again.
        if (marker == 0xFF) {
            ++i;
            continue;
        }
        const std::size_t len = be16(&b[i + 2]);
        // C0 to CF are frame headers except C4 (Huffman tables), C8 (reserved) and CC (arithmetic
        // conditioning).
        const bool sof = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
                         marker != 0xCC;
        if (sof) {
            h = be16(&b[i + 5]);
            w = be16(&b[i + 7]);
            return true;
        }
        // The length counts its own two bytes but not the marker: a segment at 2 with length 16
        // puts the next one at 20. Less than 2 is malformed.
        if (len < 2) return false;
        i += 2 + len;
    }
    return false;
}

// No single allocation while decoding may exceed what the largest texture needs (with room for
// a decoder's working copy); for formats whose header we do not read this is the guard.
constexpr size_t kAllocationCap = size_t{kMaxTextureSize} * kMaxTextureSize * 4 * 2;
// Filled in before the capped functions are installed, since those call through them.
SDL_malloc_func baseMalloc;
SDL_calloc_func baseCalloc;
SDL_realloc_func baseRealloc;
SDL_free_func baseFree;
void* cappedMalloc(size_t n) { return n > kAllocationCap ? nullptr : baseMalloc(n); }
// Dividing the cap avoids computing n * size, which could wrap around to a small number.
void* cappedCalloc(size_t n, size_t size) {
    return size != 0 && n > kAllocationCap / size ? nullptr : baseCalloc(n, size);
}
void* cappedRealloc(void* p, size_t n) { return n > kAllocationCap ? nullptr : baseRealloc(p, n); }

// Must run only once: a second pass would fetch the capped functions as the base ones, and they
// would then call themselves without end. The static initialiser guarantees that.
void capDecoderAllocations() {
    // The capped functions call the ones SDL had, so memory from before stays compatible.
    static const bool installed = [] {
        SDL_GetMemoryFunctions(&baseMalloc, &baseCalloc, &baseRealloc, &baseFree);
        SDL_SetMemoryFunctions(cappedMalloc, cappedCalloc, cappedRealloc, baseFree);
        return true;
    }();
    (void)installed;
}

struct SurfaceDeleter {
    void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
using SurfacePtr = std::unique_ptr<SDL_Surface, SurfaceDeleter>;

} // namespace

// A false result means the size is unknown, not that the image is bad. Sizes are returned
// unchecked in 64 bits, so a PNG claiming 4294967295 stays positive and a negative BMP width stays
// negative for the caller to refuse.
bool peekImageSize(std::span<const uint8_t> b, int64_t& width, int64_t& height) {
    if (b.size() >= 26 && b[0] == 'B' && b[1] == 'M') {
        const uint32_t headerSize = le32(&b[14]);
        if (headerSize == 12) { // OS/2 core header: 16-bit sizes
            width = le16(&b[18]);
            height = le16(&b[20]);
        } else {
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

Surface boxDownsample(const Surface& s) {
    const uint32_t w = std::max(1u, s.width / 2), h = std::max(1u, s.height / 2);
    Surface out(w, h, s.format);
    for (uint32_t y = 0; y < h; ++y) {
        // The clamp lets a side of 1 be sampled twice: at width 1 both columns are 0, so a 1x8
        // level still shrinks to 1x4.
        const uint32_t* r0 = s.row(std::min(2 * y, s.height - 1));
        const uint32_t* r1 = s.row(std::min(2 * y + 1, s.height - 1));
        uint32_t* o = out.row(y);
        for (uint32_t x = 0; x < w; ++x) {
            const uint32_t x0 = std::min(2 * x, s.width - 1), x1 = std::min(2 * x + 1, s.width - 1);
            const uint32_t a = r0[x0], b = r0[x1], c = r1[x0], d = r1[x1];
            // Two channels at a time in 16-bit lanes: (sum of four + 2) / 4 per channel.
            const uint32_t lo = ((a & 0x00FF00FF) + (b & 0x00FF00FF) + (c & 0x00FF00FF) +
                                 (d & 0x00FF00FF) + 0x00020002) >> 2;
            // Alpha and green are shifted down first so that their sums have headroom too. A lane
            // reaches at most 4 * 255 + 2 = 1022; 255, 255, 0, 0 gives 512 >> 2 = 128.
            const uint32_t hi = (((a >> 8) & 0x00FF00FF) + ((b >> 8) & 0x00FF00FF) +
                                 ((c >> 8) & 0x00FF00FF) + ((d >> 8) & 0x00FF00FF) + 0x00020002) >> 2;
            // The masks drop the bits that the shift by 2 moved from the upper lane into the
            // lower.
            o[x] = (lo & 0x00FF00FF) | ((hi & 0x00FF00FF) << 8);
        }
    }
    return out;
}

TextureRef textureFromImageBytes(std::span<const uint8_t> bytes, Color colorKey, bool useKey,
                                 uint32_t mipLevels, const char* type) {
    capDecoderAllocations();
    int64_t w = 0, h = 0;
    if (peekImageSize(bytes, w, h) && (w <= 0 || h <= 0 || w > kMaxTextureSize || h > kMaxTextureSize))
        raisePlatform(hrInvalidData, "image size outside what the device takes");
    SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
    if (!rw) raisePlatform(hrInvalidData, SDL_GetError());
    // The texture file formats of old: BMP, PNG, JPEG, and Targa by name. SDL2_image reads
    // more, but some of its other decoders leak or corrupt memory on malformed files (vector,
    // IFF and GIF images, found by fuzzing), and none of them is a texture format.
    const char* format = IMG_isBMP(rw) ? "BMP"
                         : IMG_isPNG(rw) ? "PNG"
                         : IMG_isJPG(rw) ? "JPG"
                         : (type && SDL_strcasecmp(type, "TGA") == 0) ? "TGA"
                                                                   : nullptr;
    // Nothing owns the stream yet, so it is closed by hand here; past this point IMG_LoadTyped_RW
    // closes it, even on failure.
    if (!format) {
        SDL_RWclose(rw);
        raisePlatform(hrInvalidData, "not an image format textures are made from");
    }
    SurfacePtr decoded(IMG_LoadTyped_RW(rw, 1, format));
    if (!decoded) raisePlatform(hrInvalidData, IMG_GetError());
    // Checked again on the decoded surface, because Targa has no header check above.
    if (decoded->w <= 0 || decoded->h <= 0 || decoded->w > int(kMaxTextureSize) ||
        decoded->h > int(kMaxTextureSize))
        raisePlatform(hrInvalidData, "image size outside what the device takes");
    SurfacePtr argb(SDL_ConvertSurfaceFormat(decoded.get(), SDL_PIXELFORMAT_ARGB8888, 0));
    if (!argb) raisePlatform(hrOutOfMemory, SDL_GetError());

    auto tex = std::make_shared<Texture>();
    Surface level0(static_cast<uint32_t>(argb->w), static_cast<uint32_t>(argb->h), FMT_A8R8G8B8);
    const bool lock = SDL_MUSTLOCK(argb.get());
    if (lock) SDL_LockSurface(argb.get());
    for (uint32_t y = 0; y < level0.height; ++y) {
        // The pitch is in bytes and may include padding, so each source row is located by it
        // rather than by the width.
        const auto* src = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(argb->pixels) +
                                                            size_t(y) * argb->pitch);
        uint32_t* dst = level0.row(y);
        for (uint32_t x = 0; x < level0.width; ++x) {
            uint32_t c = src[x];
            // The key names a colour; an opaque key ignores the texel's own alpha.
            const bool match = alphaOf(colorKey) == 0xFF ? (c & 0xFFFFFF) == (colorKey & 0xFFFFFF) &&
                                                                alphaOf(c) == 0xFF
                                                          : c == colorKey;
            // Keying comes before the mip chain, so smaller levels blend the cleared texels in:
            // one beside three opaque ones gives alpha 767 >> 2 = 191.
            dst[x] = useKey && match ? 0u : c;
        }
    }
    if (lock) SDL_UnlockSurface(argb.get());

    tex->levels.push_back(std::move(level0));
    // Zero asks for the whole chain down to 1x1.
    const uint32_t wanted = mipLevels == 0 ? 64 : mipLevels;
    // A 4096x4096 image stops at 13 levels, well below 64; asking for more levels than exist also
    // ends at 1x1.
    while (tex->levels.size() < wanted) {
        const Surface& last = tex->levels.back();
        if (last.width == 1 && last.height == 1) break;
        tex->levels.push_back(boxDownsample(last));
    }
    return tex;
}

// The type and size are checked before opening and allocating, so a directory, a pipe or an
// oversized file is refused early. An empty file yields an empty vector.
std::vector<uint8_t> readFileBytes(const std::string& path, uint64_t limit) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) raisePlatform(hrFail, "cannot open " + path);
    if (!S_ISREG(st.st_mode)) raisePlatform(hrFail, "not a regular file: " + path);
    if (static_cast<uint64_t>(st.st_size) > limit) raisePlatform(hrInvalidData, "file too large: " + path);
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) raisePlatform(hrFail, "cannot open " + path);
    std::vector<uint8_t> bytes(static_cast<size_t>(st.st_size));
    const size_t n = bytes.empty() ? 0 : std::fread(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    // A file that shrank after its size was taken is an error rather than a buffer with a zeroed
    // tail.
    if (n != bytes.size()) raisePlatform(hrFail, "cannot read " + path);
    return bytes;
}

} // namespace kelpa::d3d
