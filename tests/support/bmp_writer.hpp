/*
 * Builds image files byte by byte in memory, little-endian whatever the host, and puts them on
 * disk for loaders to read. bmpBytes and tgaBytes return a whole file as a vector; writeFile
 * stores it, for instance at a path from TempDir::file, whose directory lasts as long as the
 * TempDir object.
 */
#pragma once
// Writes small 24-bit bitmaps and Targa files for tests.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace kelpa::testing {

inline std::vector<uint8_t> bmpBytes(int w, int h, const std::function<uint32_t(int, int)>& rgb) {
    // Rows are padded to a multiple of 4 bytes: 5 pixels take 15, rounded up to 16.
    const int rowBytes = (w * 3 + 3) & ~3;
    const uint32_t size = 54 + rowBytes * h;
    std::vector<uint8_t> b(size, 0);
    auto put32 = [&](int at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + i] = (v >> (8 * i)) & 0xFF;
    };
    b[0] = 'B';
    b[1] = 'M';
    put32(2, size);
    put32(10, 54);
    put32(14, 40);
    put32(18, w);
    put32(22, h);
    b[26] = 1;
    b[28] = 24;
    put32(34, rowBytes * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t c = rgb(x, y);
            // A positive height means rows run bottom up, so y = 0 is stored last: in a 5x3 image
            // it starts at 54 + 2 * 16 = 86.
            uint8_t* p = &b[54 + (h - 1 - y) * rowBytes + x * 3];
            p[0] = c & 0xFF;
            p[1] = (c >> 8) & 0xFF;
            p[2] = (c >> 16) & 0xFF;
        }
    return b;
}

// A Targa header (`type` 2: true colour, 10: run-length encoded) and `body` bytes of `fill`.
inline std::vector<uint8_t> tgaBytes(uint8_t type, uint16_t w, uint16_t h, uint8_t bits,
                                     size_t body, uint8_t fill = 0x7F) {
    std::vector<uint8_t> b(18 + body, fill);
    std::fill(b.begin(), b.begin() + 18, 0);
    b[2] = type;
    b[12] = w & 0xFF;
    b[13] = w >> 8;
    b[14] = h & 0xFF;
    b[15] = h >> 8;
    b[16] = bits;
    return b;
}

inline void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    // Empty input still leaves an empty file, as fopen has created it.
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// A fresh directory under the system's temporary one, removed at the end of the test.
struct TempDir {
    std::filesystem::path path;
    TempDir() {
        char tmpl[] = "/tmp/kelpa-test-XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() {
        std::error_code ec;
        // Without owner access the removal could fail; the error code keeps the destructor from
        // throwing.
        std::filesystem::permissions(path, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(path, ec);
    }
    std::string file(const std::string& name) const { return (path / name).string(); }
};

} // namespace kelpa::testing
