#pragma once
// JPEG files for tests: real ones encoded by libjpeg, and hand-made ones whose header and scans
// say what a hostile file would.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

// clang-format off
#include <jpeglib.h>
// clang-format on

namespace kelpa::testing {

struct JpegOptions {
    int components = 3;
    J_COLOR_SPACE input = JCS_RGB;    // what `pixel` writes
    J_COLOR_SPACE stored = JCS_YCbCr; // what the file holds
    bool progressive = false;
    bool subsampled = false; // 2x2 chroma, as cameras write; else full chroma
    int quality = 100;
    bool arithmetic = false;    // arithmetic coding in place of Huffman's
    bool separateScans = false; // sequential, one scan per component
    // Progressive, every component's DC and AC bands first given to this bit, then refined a
    // bit at a time: about the most scans a file can honestly have.
    int refinedBits = 0;
};

// `pixel(x, y, out)` writes the `components` samples of one texel.
inline std::vector<uint8_t> jpegBytes(int w, int h, const JpegOptions& o,
                                      const std::function<void(int, int, uint8_t*)>& pixel) {
    jpeg_compress_struct c{};
    jpeg_error_mgr errors{};
    c.err = jpeg_std_error(&errors);
    jpeg_create_compress(&c);
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &mem, &size);
    c.image_width = static_cast<JDIMENSION>(w);
    c.image_height = static_cast<JDIMENSION>(h);
    c.input_components = o.components;
    c.in_color_space = o.input;
    jpeg_set_defaults(&c);
    jpeg_set_colorspace(&c, o.stored);
    jpeg_set_quality(&c, o.quality, TRUE);
    for (int i = 0; i < c.num_components; ++i)
        c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor =
            o.subsampled && i == 0 ? 2 : 1;
    if (o.progressive) jpeg_simple_progression(&c);
    c.arith_code = o.arithmetic ? TRUE : FALSE;
    std::vector<jpeg_scan_info> scans;
    for (int i = 0; o.separateScans && i < c.num_components; ++i)
        scans.push_back({1, {i}, 0, DCTSIZE2 - 1, 0, 0});
    for (int bit = o.refinedBits; bit >= 0 && o.refinedBits > 0; --bit)
        for (int i = 0; i < c.num_components; ++i) {
            const int ah = bit == o.refinedBits ? 0 : bit + 1;
            scans.push_back({1, {i}, 0, 0, ah, bit});
            scans.push_back({1, {i}, 1, DCTSIZE2 - 1, ah, bit});
        }
    if (!scans.empty()) {
        c.scan_info = scans.data();
        c.num_scans = static_cast<int>(scans.size());
    }
    jpeg_start_compress(&c, TRUE);
    std::vector<uint8_t> row(static_cast<size_t>(w) * o.components);
    while (c.next_scanline < c.image_height) {
        for (int x = 0; x < w; ++x)
            pixel(x, static_cast<int>(c.next_scanline),
                  &row[static_cast<size_t>(x) * o.components]);
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    std::vector<uint8_t> out(mem, mem + size);
    jpeg_destroy_compress(&c);
    std::free(mem);
    return out;
}

// A progressive JPEG of `w` x `h` (multiples of 16) with `components` components, every
// coefficient zero: flat tables, a DC scan of all components, then `acScans` scans of the first
// component's AC band, each a few bytes of end-of-band runs. `subsampled` gives the first
// component twice the others' resolution both ways; `restartFirst` puts a restart marker (which
// carries no length) straight after the start of image, as some files do.
inline std::vector<uint8_t> zeroProgressiveJpeg(int w, int h, int components, int acScans,
                                                bool subsampled = false,
                                                bool restartFirst = false) {
    std::vector<uint8_t> b = {0xFF, 0xD8};
    auto marker = [&](uint8_t m, int length) {
        b.insert(b.end(),
                 {0xFF, m, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)});
    };
    auto put16 = [&](int v) {
        b.insert(b.end(), {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
    };
    if (restartFirst) b.insert(b.end(), {0xFF, 0xD0});
    marker(0xDB, 67); // quantisation table 0, all ones
    b.push_back(0);
    b.insert(b.end(), 64, 1);
    marker(0xC2, 8 + 3 * components); // progressive frame
    b.push_back(8);
    put16(h);
    put16(w);
    b.push_back(static_cast<uint8_t>(components));
    for (int i = 0; i < components; ++i)
        b.insert(b.end(), {static_cast<uint8_t>(i + 1),
                           subsampled && i == 0 ? uint8_t{0x22} : uint8_t{0x11}, 0});
    // DC table 0 and AC table 0, one code each of one bit: "no difference" and "end of band,
    // run of 2^14 + extra bits".
    for (uint8_t table : {uint8_t{0x00}, uint8_t{0x10}}) {
        marker(0xC4, 2 + 17 + 1);
        b.push_back(table);
        b.push_back(1);
        b.insert(b.end(), 15, 0);
        b.push_back(table ? 0xE0 : 0x00);
    }
    marker(0xDA, 6 + 2 * components); // DC scan, all components
    b.push_back(static_cast<uint8_t>(components));
    for (int i = 0; i < components; ++i)
        b.insert(b.end(), {static_cast<uint8_t>(i + 1), 0});
    b.insert(b.end(), {0, 0, 0});
    const long blocks = long{w / 8} * (h / 8); // of the first component
    const long chroma = subsampled ? blocks / 4 : blocks;
    const long dcBits = blocks + chroma * (components - 1);
    b.insert(b.end(), static_cast<size_t>((dcBits + 7) / 8), 0); // a 0 bit a block
    for (int s = 0; s < acScans; ++s) {
        marker(0xDA, 8);
        b.insert(b.end(), {1, 1, 0, 1, 63, 0});
        // Each code: the bit 0, then 14 extra bits 10000000000000: a run of 24576 blocks.
        std::vector<int> bits;
        for (long run = 0; run < blocks; run += 24576) {
            bits.push_back(0);
            bits.push_back(1);
            bits.insert(bits.end(), 13, 0);
        }
        while (bits.size() % 8)
            bits.push_back(1);
        for (size_t i = 0; i < bits.size(); i += 8) {
            int v = 0;
            for (int k = 0; k < 8; ++k)
                v = v * 2 + bits[i + k];
            b.push_back(static_cast<uint8_t>(v));
        }
    }
    b.insert(b.end(), {0xFF, 0xD9});
    return b;
}

// The file with its largest first scan of an AC band (a scan that gives coefficients rather
// than refining them) repeated until the file is `size` bytes long: the same coefficients
// decoded over and over.
inline std::vector<uint8_t> withRepeatedScan(const std::vector<uint8_t>& b, size_t size) {
    size_t start = 0, end = 0;
    for (size_t i = 2; i + 3 < b.size(); ++i) {
        if (b[i] != 0xFF || b[i + 1] != 0xDA) continue;
        size_t j = i + 2 + (size_t{b[i + 2]} << 8 | b[i + 3]);
        const size_t n = b[i + 4];
        const uint8_t ss = b[i + 5 + 2 * n], ahal = b[i + 7 + 2 * n];
        while (j + 1 < b.size() &&
               !(b[j] == 0xFF && b[j + 1] != 0 && (b[j + 1] < 0xD0 || b[j + 1] > 0xD7)))
            ++j;
        if (ss > 0 && (ahal >> 4) == 0 && j - i > end - start) start = i, end = j;
    }
    std::vector<uint8_t> out(b.begin(), b.end() - 2); // without the end of image
    while (end > start && out.size() < size)
        out.insert(out.end(), b.begin() + start, b.begin() + end);
    out.insert(out.end(), {0xFF, 0xD9});
    return out;
}

} // namespace kelpa::testing
