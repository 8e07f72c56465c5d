#pragma once
// Writes PNG files for tests: every colour type and depth through libpng, and files put
// together chunk by chunk where a test needs image data libpng would not write.
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace kelpa::testing {

struct PngKind {
    int colour; // PNG_COLOR_TYPE_...
    int depth;  // bits per sample
    bool interlaced = false;
    bool transparency = false; // a tRNS chunk: palette alphas, or one transparent grey or colour
};

// An image of `w` x `h` of the kind, its samples a pattern that reaches every value the depth
// has; palette images get a palette of as many entries as the depth indexes.
inline std::vector<uint8_t> pngBytes(int w, int h, const PngKind& k) {
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, size_t n) {
            auto* o = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
            o->insert(o->end(), data, data + n);
        },
        nullptr);
    png_set_IHDR(png, info, w, h, k.depth, k.colour,
                 k.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    const int entries = 1 << k.depth;
    std::vector<png_color> palette;
    std::vector<png_byte> alphas;
    if (k.colour == PNG_COLOR_TYPE_PALETTE) {
        for (int i = 0; i < entries; ++i)
            palette.push_back({static_cast<png_byte>(i * 37), static_cast<png_byte>(255 - i),
                               static_cast<png_byte>(i * 11)});
        png_set_PLTE(png, info, palette.data(), entries);
        if (k.transparency) {
            for (int i = 0; i < entries / 2 + 1; ++i)
                alphas.push_back(static_cast<png_byte>(i * 97));
            png_set_tRNS(png, info, alphas.data(), static_cast<int>(alphas.size()), nullptr);
        }
    } else if (k.transparency) {
        png_color_16 key{};
        key.gray = 1;
        key.red = 1, key.green = 2, key.blue = 3;
        png_set_tRNS(png, info, nullptr, 0, &key);
    }
    png_write_info(png, info);
    const int channels = k.colour == PNG_COLOR_TYPE_GRAY         ? 1
                         : k.colour == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                         : k.colour == PNG_COLOR_TYPE_RGB        ? 3
                         : k.colour == PNG_COLOR_TYPE_RGB_ALPHA  ? 4
                                                                 : 1;
    const size_t rowBits = size_t(w) * channels * k.depth;
    std::vector<std::vector<png_byte>> rows(h, std::vector<png_byte>((rowBits + 7) / 8));
    const uint32_t top = k.colour == PNG_COLOR_TYPE_PALETTE ? entries - 1 : (1u << k.depth) - 1;
    for (int y = 0; y < h; ++y)
        for (size_t s = 0; s < size_t(w) * channels; ++s) {
            const uint32_t v = (s * 7 + y * 13 + (s * y) % 5) % (top + 1);
            const size_t bit = s * k.depth;
            if (k.depth == 16) {
                rows[y][2 * s] = static_cast<png_byte>(v >> 8);
                rows[y][2 * s + 1] = static_cast<png_byte>(v);
            } else {
                rows[y][bit / 8] |= static_cast<png_byte>(v << (8 - k.depth - bit % 8));
            }
        }
    std::vector<png_bytep> pointers;
    for (auto& r : rows)
        pointers.push_back(r.data());
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

inline void pngChunk(std::vector<uint8_t>& out, const char* type,
                     const std::vector<uint8_t>& data) {
    const uint32_t n = static_cast<uint32_t>(data.size());
    for (int i = 3; i >= 0; --i)
        out.push_back(static_cast<uint8_t>(n >> (8 * i)));
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    const uLong crc = crc32(0, out.data() + start, static_cast<uInt>(out.size() - start));
    for (int i = 3; i >= 0; --i)
        out.push_back(static_cast<uint8_t>(crc >> (8 * i)));
}

// The image data of a PNG: its IDAT chunks' bytes, joined.
inline std::vector<uint8_t> pngImageData(const std::vector<uint8_t>& png) {
    std::vector<uint8_t> z;
    for (size_t at = 8; at + 12 <= png.size();) {
        const size_t n = size_t{png[at]} << 24 | size_t{png[at + 1]} << 16 |
                         size_t{png[at + 2]} << 8 | png[at + 3];
        if (std::memcmp(&png[at + 4], "IDAT", 4) == 0)
            z.insert(z.end(), png.begin() + at + 8, png.begin() + at + 8 + n);
        at += 12 + n;
    }
    return z;
}

// A 1 x 1 opaque RGB PNG (0x204060) whose one zlib stream carries `trailing` zeros more than
// its row, in IDAT chunks of 64 kB.
inline std::vector<uint8_t> pngWithTrailingData(size_t trailing) {
    std::vector<uint8_t> raw = {0, 0x20, 0x40, 0x60}; // filter byte, one RGB texel
    std::vector<uint8_t> z(compressBound(static_cast<uLong>(raw.size() + trailing)) + 64);
    z_stream s{};
    deflateInit(&s, 9);
    s.next_out = z.data();
    s.avail_out = static_cast<uInt>(z.size());
    s.next_in = raw.data();
    s.avail_in = static_cast<uInt>(raw.size());
    deflate(&s, Z_NO_FLUSH);
    std::vector<uint8_t> zeros(1 << 20, 0);
    for (size_t left = trailing; left > 0;) {
        const size_t n = std::min(left, zeros.size());
        s.next_in = zeros.data();
        s.avail_in = static_cast<uInt>(n);
        deflate(&s, Z_NO_FLUSH);
        left -= n;
    }
    deflate(&s, Z_FINISH);
    z.resize(s.total_out);
    deflateEnd(&s);
    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    pngChunk(out, "IHDR", {0, 0, 0, 1, 0, 0, 0, 1, 8, 2, 0, 0, 0});
    for (size_t at = 0; at < z.size(); at += 65536)
        pngChunk(out, "IDAT",
                 std::vector<uint8_t>(z.begin() + at, z.begin() + std::min(z.size(), at + 65536)));
    pngChunk(out, "IEND", {});
    return out;
}

} // namespace kelpa::testing
