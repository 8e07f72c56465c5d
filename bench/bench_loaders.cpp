// What loading costs: each file is loaded in a child process of its own, which reports the
// time and how far its peak resident memory grew, beside the size of what it produced (the
// texture with its mip chain, or the mesh). Hostile files (headers that lie, bodies cut short,
// scans that repeat, image data past the rows, a named pipe, a polygon of a hundred million
// corners, a compressed file of 256 MB, counts, names, objects, comments and unknown objects over
// 256 MB that make nothing) beside the largest honest files of each format. The bounds the
// loaders keep: no hostile file costs more than 64 MB beyond what it makes, nor more time than
// the slowest honest one.
//
//     build/bin/bench_loaders [directory for the generated files, default /tmp]
#include "support/bmp_writer.hpp"
#include "support/jpeg_writer.hpp"
#include "support/mszip_writer.hpp"
#include "support/png_writer.hpp"
#include <kelpa/platform/utility/d3dx.hpp>
#include <kelpa/platform/xfile/xfile.hpp>

#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

using namespace kelpa;
using testing::writeFile;

namespace {

using Bytes = std::vector<uint8_t>;

// The peak is a high-water mark that never falls, so a second load in the same process would show
// no growth unless it went beyond the first. That is why each load gets a fresh child.
long peakKilobytes() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// The seed is fixed, so the noise sequence is the same in each run and the figures stay
// comparable. The byte is taken from the upper half of the state, since the low bits of such a
// generator repeat after short periods.
uint32_t noiseState = 12345;
uint8_t noise() {
    noiseState = noiseState * 1103515245u + 12345u;
    return static_cast<uint8_t>(noiseState >> 16);
}

// `body` is the number of bytes that really follow the 18-byte header, whatever the size in the
// header would need: tga(2, 4096, 4096, 32, 2) makes 20 bytes that claim 64 MB of pixels.
Bytes tga(uint8_t type, uint16_t w, uint16_t h, uint8_t bits, size_t body) {
    Bytes b = testing::tgaBytes(type, w, h, bits, body);
    for (size_t i = 18; i < b.size(); ++i)
        b[i] = noise();
    return b;
}

// The 54 bytes are the 14-byte file header and the 40-byte info header. Rows of 32-bit pixels are
// already multiples of four bytes, so they need no padding; 4096 square comes to 67,108,918 bytes.
Bytes bmp32(int w, int h) {
    Bytes b(54 + size_t(w) * h * 4);
    auto put32 = [&](int at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + i] = (v >> (8 * i)) & 0xFF;
    };
    b[0] = 'B', b[1] = 'M';
    put32(2, uint32_t(b.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, uint32_t(w));
    put32(22, uint32_t(h));
    b[26] = 1, b[28] = 32;
    for (size_t i = 54; i < b.size(); ++i)
        b[i] = noise();
    return b;
}

void savePng(const std::string& path, int side) {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, side, side, 32, SDL_PIXELFORMAT_RGBA32);
    auto* p = static_cast<uint8_t*>(s->pixels);
    // Rows are addressed through the surface's pitch, which may be larger than side * 4. The
    // gradient has its six low bits scrambled, so that the picture compresses poorly.
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side * 4; ++x)
            p[size_t(y) * s->pitch + x] = uint8_t((x + y) ^ (noise() & 63));
    IMG_SavePNG(s, path.c_str());
    SDL_FreeSurface(s);
}

// A 1 x 1 PNG whose zlib stream runs on with `zeros` bytes of zeros (a multiple of 1 MB)
// after its row: the compressed block of one megabyte of zeros, repeated, with the right
// checksum, so that a file of a megabyte holds a gigabyte.
Bytes pngWithZeros(size_t zeros) {
    constexpr size_t kMb = 1 << 20;
    // The row's filter byte (0, no filter), then one RGB pixel.
    const Bytes row = {0, 0x20, 0x40, 0x60};
    Bytes z(2 * kMb);
    z_stream s{};
    deflateInit(&s, 9);
    s.next_out = z.data();
    s.avail_out = static_cast<uInt>(z.size());
    s.next_in = const_cast<Bytef*>(row.data());
    s.avail_in = static_cast<uInt>(row.size());
    // The full flush ends on a byte boundary and forgets the window, so what follows does not
    // refer back to the row. `head` then covers the zlib header and the row.
    deflate(&s, Z_FULL_FLUSH);
    const size_t head = s.total_out;
    Bytes megabyte(kMb, 0);
    s.next_in = megabyte.data();
    s.avail_in = static_cast<uInt>(kMb);
    deflate(&s, Z_FULL_FLUSH); // byte-aligned and self-contained: it may be repeated
    const size_t block = s.total_out - head;
    deflateEnd(&s);
    Bytes stream(z.begin(), z.begin() + static_cast<long>(head));
    // The checksum covers the uncompressed bytes, so it starts with the row and must take in each
    // megabyte of zeros that is appended.
    uLong sum = adler32(adler32(0, nullptr, 0), row.data(), static_cast<uInt>(row.size()));
    const uLong zerosSum = adler32(adler32(0, nullptr, 0), megabyte.data(), kMb);
    for (size_t i = 0; i < zeros / kMb; ++i) {
        stream.insert(stream.end(), z.begin() + static_cast<long>(head),
                      z.begin() + static_cast<long>(head + block));
        // Combining two checksums needs only the length of the second part, so 16 GB of zeros
        // takes 16,384 cheap steps and no pass over the data.
        sum = adler32_combine(sum, zerosSum, kMb);
    }
    // The repeated blocks are all marked as not final, so the stream needs this one to end it
    // before the checksum, which zlib stores with its high byte first.
    stream.insert(stream.end(), {0x03, 0x00}); // an empty final block
    for (int i = 3; i >= 0; --i)
        stream.push_back(static_cast<uint8_t>(sum >> (8 * i)));
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    testing::pngChunk(out, "IHDR", {0, 0, 0, 1, 0, 0, 0, 1, 8, 2, 0, 0, 0});
    // The zlib stream is cut into chunks of at most 64 kB; PNG lets it run across IDAT boundaries,
    // so the cuts need not fall between deflate blocks.
    for (size_t at = 0; at < stream.size(); at += 1 << 16)
        testing::pngChunk(
            out, "IDAT",
            Bytes(stream.begin() + static_cast<long>(at),
                  stream.begin() + static_cast<long>(std::min(stream.size(), at + (1 << 16)))));
    testing::pngChunk(out, "IEND", {});
    return out;
}

// The file compressed as the .x format's "tzip": blocks of 32 kB of raw deflate, each able to
// refer back into the block before.
Bytes mszip(const std::string& plain) {
    return testing::mszipBytes(plain, "tzip", 32768, 6);
}

// Writes n * n vertices, (n - 1) * (n - 1) quads, one normal per vertex and texture coordinates.
// In each list entries are separated by a comma and the last one closes with a semicolon, hence
// the test on the last index in each loop.
std::string gridX(int n) {
    std::string s = "xof 0302txt 0032\nMesh grid {\n" + std::to_string(n * n) + ";\n";
    char buf[96];
    for (int i = 0; i < n * n; ++i) {
        std::snprintf(buf, sizeof buf, "%.6f;%.6f;%.6f;%s\n", (i % n) * 0.1, (i / n) * 0.1,
                      noise() / 255.0, i + 1 < n * n ? "," : ";");
        s += buf;
    }
    const int quads = (n - 1) * (n - 1);
    // Kept apart from `s` because it is written twice: the normals are numbered like the vertices,
    // so their face list is the same text.
    std::string faces = std::to_string(quads) + ";\n";
    for (int y = 0, q = 0; y + 1 < n; ++y)
        for (int x = 0; x + 1 < n; ++x, ++q) {
            // `a` is the quad's first corner, and the others follow round its edge: with n = 1000,
            // x = 2 and y = 1 the corners are 1002, 1003, 2003 and 2002.
            const int a = y * n + x;
            std::snprintf(buf, sizeof buf, "4;%d,%d,%d,%d;%s\n", a, a + 1, a + n + 1, a + n,
                          q + 1 < quads ? "," : ";");
            faces += buf;
        }
    s += faces + "MeshNormals {\n" + std::to_string(n * n) + ";\n";
    for (int i = 0; i < n * n; ++i)
        s += i + 1 < n * n ? "0.000000;0.000000;1.000000;,\n" : "0.000000;0.000000;1.000000;;\n";
    s += faces + "}\nMeshTextureCoords {\n" + std::to_string(n * n) + ";\n";
    for (int i = 0; i < n * n; ++i) {
        std::snprintf(buf, sizeof buf, "%.6f;%.6f;%s\n", double(i % n) / n, double(i / n) / n,
                      i + 1 < n * n ? "," : ";");
        s += buf;
    }
    return s + "}\n}\n";
}

// One face whose corners all name vertex 0, at two bytes a corner: 134 million corners take about
// 268,000,000 bytes, just below 256 MB (268,435,456).
std::string polygonX(int corners) {
    std::string s =
        "xof 0302txt 0032\nMesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; " + std::to_string(corners) + ";";
    for (int i = 0; i + 1 < corners; ++i)
        s += "0,";
    return s + "0;; }\n";
}

// The header, then `what` repeated to the file limit.
std::string filledX(const std::string& head, const std::string& what) {
    // Only whole pieces are added, so the text ends less than one piece short of the limit. An
    // object opened in `head` is never closed.
    std::string s = "xof 0302txt 0032\n" + head;
    s.reserve(d3d::kMaxXFileBytes);
    while (s.size() + what.size() <= d3d::kMaxXFileBytes)
        s += what;
    return s;
}

// The only triangle uses normal 0 for all its corners, so the other normals are read for nothing.
std::string normalsX(int normals) {
    std::string s = "xof 0302txt 0032\nMesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;;\n"
                    "MeshNormals { " +
                    std::to_string(normals) + ";\n";
    for (int i = 0; i + 1 < normals; ++i)
        s += "0;0;1;,";
    return s + "0;0;1;; 1; 3;0,0,0;; } }\n";
}

std::string manyMeshesX(int meshes) {
    std::string s = "xof 0302txt 0032\n";
    for (int i = 0; i < meshes; ++i)
        s += "Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; "
             "MeshNormals { 1; 0;0;1;; 1; 3;0,0,0;; } }\n";
    return s;
}

// `mesh` chooses the loader: the .x reader when true, the image reader otherwise.
struct Case {
    std::string name, path;
    bool mesh = false;
};

constexpr unsigned kChildSeconds = 120; // a load that takes longer is reported as hung

// What one load in a child measured; `result` is empty when the child gave no answer.
struct Load {
    double ms = 0, grewMb = 0, outMb = 0;
    std::string result;
};

// Loads in a child: the milliseconds, the peak growth, the output's size, and what came of it.
Load run(const Case& c) {
    // The child sends one line of text through this pipe: three numbers, then the result. If the
    // pipe cannot be made, the caller gets a Load with an empty result.
    int fds[2];
    if (pipe(fds) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        // The alarm's default action kills the child, and the parent tells a hang from another
        // death by that signal.
        alarm(kChildSeconds);
        // Taken after the fork, so that what the child starts with does not count as the load's
        // growth.
        const long before = peakKilobytes();
        const auto start = std::chrono::steady_clock::now();
        double outMb = 0;
        std::string result = "ok";
        try {
            if (c.mesh) {
                const d3d::MeshData m = d3d::loadXFile(c.path);
                size_t names = 0;
                for (const std::string& t : m.textures)
                    names += t.size();
                // Counts the payload of the arrays, with four bytes for each index and attribute,
                // and the texture names, since these can be a large part of what a file makes.
                outMb = double(m.vertices.size() * sizeof(d3d::MeshVertex) +
                               (m.indices.size() + m.attributes.size()) * 4 +
                               m.materials.size() * sizeof(d3d::MeshMaterial) + names) /
                        (1 << 20);
            } else {
                const d3d::TextureRef t = d3d::textureFromImageFile(c.path, 0xFF000000u, 0);
                // Four bytes a texel over all the levels: 4096 square is 64 MB, and a full mip
                // chain adds about a third.
                for (const auto& level : t->levels)
                    outMb += double(level.width) * level.height * 4 / (1 << 20);
            }
        } catch (const std::exception& e) {
            // A refusal is an answer like any other: the time and memory spent before it are still
            // reported.
            result = std::string("refused: ") + e.what();
        }
        // The loaded object has gone out of scope by now, so the time includes freeing it; the
        // peak read next still includes its memory.
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        const double grewMb = (peakKilobytes() - before) / 1024.0;
        char row[512];
        // The message is cut to 70 characters, which keeps the table's last column short.
        std::snprintf(row, sizeof row, "%f %f %f %.70s", ms, grewMb, outMb, result.c_str());
        if (write(fds[1], row, std::strlen(row)) < 0) _exit(1);
        // _exit skips the exit handlers and does not flush stdio buffers copied from the parent,
        // whose contents could otherwise be printed twice.
        _exit(0);
    }
    // The parent must give up its own write end, or the read loop below would never see the end of
    // the pipe.
    close(fds[1]);
    char buf[512];
    ssize_t n;
    std::string out;
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        out.append(buf, size_t(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    Load load;
    int used = 0;
    // %n stores how far the scan got and is not counted in the return value, so both are checked.
    // For "12.500000 3.000000 2.000000 ok" it stores 28, where the result text begins.
    if (std::sscanf(out.c_str(), "%lf %lf %lf %n", &load.ms, &load.grewMb, &load.outMb, &used) ==
            3 &&
        used > 0) {
        load.result = out.substr(size_t(used));
    } else {
        load.result = WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM
                          ? "hung: no answer in " + std::to_string(kChildSeconds) + " s"
                          : "the child died";
    }
    return load;
}

// Takes its own copy to sort. With an odd count this is the true middle, such as 5 for {9, 2, 5};
// with an even one it is the upper of the two middle values, and an empty list gives 0.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Writes the files (when `write`) and lists the cases. The files are written by a child of
// their own, so that the memory it took is not in the loading children from the start.
std::vector<Case> makeCases(const std::string& dir, bool write) {
    std::vector<Case> cases;
    // `bytes` is a function, called only when writing, so that listing the cases builds none of
    // the large files in the calling process.
    auto image = [&](const std::string& name, const std::string& file, auto bytes) {
        if (write) writeFile(dir + "/" + file, bytes());
        cases.push_back({name, dir + "/" + file});
    };
    auto mesh = [&](const std::string& name, const std::string& file, auto text) {
        if (write) {
            const std::string t = text();
            writeFile(dir + "/" + file, Bytes(t.begin(), t.end()));
        }
        cases.push_back({name, dir + "/" + file, true});
    };

    // Two gradients with a little noise and one channel of pure noise, so that the encoded files
    // stay large and the decoder has real coefficients to work through.
    const auto pixel = [](int x, int y, uint8_t* p) {
        p[0] = uint8_t(x + (noise() & 15)), p[1] = uint8_t(y + (noise() & 15)), p[2] = noise();
    };
    image("jpeg: RST first, 6608 square, 871 bytes", "rst.jpg", [] {
        Bytes b = testing::zeroProgressiveJpeg(6608, 6608, 3, 0, false, true);
        b.resize(871);
        return b;
    });
    image("jpeg: progressive 4096, full chroma", "full.jpg",
          [] { return testing::zeroProgressiveJpeg(4096, 4096, 3, 0); });
    image("jpeg: progressive 4096, 2000 scans", "scans.jpg",
          [] { return testing::zeroProgressiveJpeg(4096, 4096, 1, 2000); });
    // The two bytes of body stand in place of 64 MB, so a loader that trusted the header would
    // allocate for pixels that never come.
    image("tga: 4096 square, 20 bytes", "cut.tga", [] { return tga(2, 4096, 4096, 32, 2); });
    image("tga: RLE 59904 x 808, 20 bytes", "wide.tga", [] { return tga(10, 59904, 808, 16, 2); });
    image("png: 1 pixel, 1 GB of zeros after it, 1 MB", "zeros1.png",
          [] { return pngWithZeros(size_t{1} << 30); });
    image("png: 1 pixel, 16 GB of zeros after it, 16 MB", "zeros16.png",
          [] { return pngWithZeros(size_t{16} << 30); });
    const auto dense = [&](int x, int y, uint8_t* p) {
        p[0] = uint8_t(x + y + (noise() & 31)), p[1] = uint8_t(x - y + (noise() & 31)),
        p[2] = noise();
    };
    image("jpeg: arithmetic, a scan repeated, 30 MB", "repeated.jpg", [&] {
        return testing::withRepeatedScan(
            testing::jpegBytes(2048, 2048, {.progressive = true, .quality = 90, .arithmetic = true},
                               dense),
            30 << 20);
    });
    image("jpeg: arithmetic 4096, 4:2:0, refined 10 bits", "refined.jpg", [&] {
        return testing::jpegBytes(4096, 4096,
                                  {.progressive = true,
                                   .subsampled = true,
                                   .quality = 90,
                                   .arithmetic = true,
                                   .refinedBits = 10},
                                  dense);
    });
    // Opening a pipe for reading normally blocks until something opens it for writing, and nothing
    // here does, so a plain open would wait until the alarm.
    if (write) mkfifo((dir + "/pipe.bmp").c_str(), 0600);
    cases.push_back({"a named pipe in place of the file", dir + "/pipe.bmp"});
    // The header still promises the full 64 MB after the cut.
    image("bmp: 4096 square, cut at 100 kB", "cut.bmp", [] {
        Bytes b = bmp32(4096, 4096);
        b.resize(100000);
        return b;
    });

    image("bmp: 32-bit 4096 square", "big.bmp", [] { return bmp32(4096, 4096); });
    image("tga: 32-bit 4096 square", "big.tga",
          [] { return tga(2, 4096, 4096, 32, size_t{4096} * 4096 * 4); });
    image("jpeg: baseline 4096, noise", "big.jpg",
          [&] { return testing::jpegBytes(4096, 4096, {.quality = 90}, pixel); });
    image("jpeg: progressive 4096, 4:2:0", "prog.jpg", [&] {
        return testing::jpegBytes(4096, 4096,
                                  {.progressive = true, .subsampled = true, .quality = 90}, pixel);
    });
    image("jpeg: arithmetic progressive 4096, 4:2:0", "arith.jpg", [&] {
        return testing::jpegBytes(
            4096, 4096,
            {.progressive = true, .subsampled = true, .quality = 90, .arithmetic = true}, pixel);
    });
    // This file goes straight to its path through SDL_image instead of being returned as bytes, so
    // the case is listed by hand.
    if (write) savePng(dir + "/big.png", 4096);
    cases.push_back({"png: RGBA 4096 square, noisy", dir + "/big.png"});

    mesh(".x: grid of 1000 x 1000, normals, uvs", "grid.x", [] { return gridX(1000); });
    mesh(".x: grid of 1000 x 1000, compressed", "grid-zip.x", [] {
        const Bytes b = mszip(gridX(1000));
        return std::string(b.begin(), b.end());
    });
    mesh(".x: one polygon of 20 million corners", "polygon.x", [] { return polygonX(20000000); });
    mesh(".x: one polygon of 134 million corners", "polygon134.x",
         [] { return polygonX(134000000); });
    mesh(".x: 200000 small meshes", "many.x", [] { return manyMeshesX(200000); });
    mesh(".x: compressed, 256 MB of spaces", "spaces-zip.x", [] {
        std::string text = "xof 0302txt 0032";
        text.resize(d3d::kMaxXFileBytes, ' ');
        const Bytes b = mszip(text);
        return std::string(b.begin(), b.end());
    });
    mesh(".x: compressed, 256 MB declared, 1 block given", "short-zip.x", [] {
        std::string text = "xof 0302txt 0032";
        // The 16 bytes are the header, which leaves exactly one block of 32768 bytes to compress.
        text.resize(32768 + 16, ' ');
        Bytes b = mszip(text);
        // Overwrites the declared uncompressed size, low byte first, with the file limit, while
        // the data still holds a single block.
        for (int i = 0; i < 4; ++i)
            b[16 + i] = static_cast<uint8_t>(d3d::kMaxXFileBytes >> (8 * i));
        return std::string(b.begin(), b.end());
    });
    mesh(".x: 256 MB of spaces", "spaces.x", [] { return filledX("", " "); });
    mesh(".x: 4 million vertices claimed, 256 MB of spaces", "claimed.x",
         [] { return filledX("Mesh { " + std::to_string(d3d::kMaxMeshVertices) + ";", " "); });
    mesh(".x: a name of 256 MB", "name.x", [] { return filledX("Mesh ", "n"); });
    mesh(".x: 256 MB of empty meshes", "empty.x", [] { return filledX("", "Mesh{0;0;}"); });
    mesh(".x: an unknown object of 256 MB of numbers", "numbers.x",
         [] { return filledX("Note { a ", "1,"); });
    mesh(".x: an unknown object of 256 MB of strings", "strings.x",
         [] { return filledX("Note { a ", "\"\""); });
    mesh(".x: 256 MB of comments", "comments.x", [] { return filledX("", "#\n"); });
    // The count is the loader's own vertex limit, so this case moves with it if the limit changes.
    mesh(".x: 4 million normals for one triangle", "normals.x",
         [] { return normalsX(int(d3d::kMaxMeshVertices)); });
    return cases;
}

} // namespace

// Checks the directory, has a child write the files, times each case in children of its own,
// prints a table of medians and removes the files. It returns 2 for bad arguments and 1 when its
// directory cannot be made.
int main(int argc, char** argv) {
    const std::string parent = argc > 1 ? argv[1] : "/tmp";
    std::error_code ec;
    if (argc > 2 || !std::filesystem::is_directory(parent, ec)) {
        std::fprintf(stderr,
                     "bench_loaders: %s is not a directory to write the files in\n"
                     "usage: bench_loaders [DIRECTORY, default /tmp]\n",
                     argc > 2 ? argv[2] : parent.c_str());
        return 2;
    }
    const std::string dir = parent + "/kelpa-bench-loaders";
    // A directory left by an earlier run is no error here; its files are written over.
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        std::fprintf(stderr, "bench_loaders: cannot make %s: %s\n", dir.c_str(),
                     ec.message().c_str());
        return 1;
    }
    // The parent waits for the writer, so no load begins before the files are complete. The second
    // call then lists the same cases without writing.
    if (const pid_t writer = fork(); writer == 0) {
        makeCases(dir, true);
        _exit(0);
    } else {
        int status = 0;
        waitpid(writer, &status, 0);
    }
    const std::vector<Case> cases = makeCases(dir, false);

    // Rounds over every case in turn, so that whatever else the machine does falls on all
    // alike; each figure is the median of its rounds.
    constexpr int kRounds = 3;
    // Indexed by case, then by round.
    std::vector<std::vector<Load>> loads(cases.size());
    for (int round = 0; round < kRounds; ++round)
        for (size_t i = 0; i < cases.size(); ++i)
            loads[i].push_back(run(cases[i]));
    std::printf("| %-46s | %8s | %8s | %8s | %8s | %s |\n", "file", "ms", "peak MB", "made MB",
                "beyond", "result (medians of 3 rounds)");
    std::printf("|---|---:|---:|---:|---:|---|\n");
    for (size_t i = 0; i < cases.size(); ++i) {
        // `beyond` is worked out for each load before its median is taken, so it may differ from
        // the peak column minus the made column.
        std::vector<double> ms, grew, made, beyond;
        for (const Load& l : loads[i]) {
            ms.push_back(l.ms);
            grew.push_back(l.grewMb);
            made.push_back(l.outMb);
            beyond.push_back(l.grewMb - l.outMb);
        }
        // The result text comes from the last round, since words have no median.
        std::printf("| %-46s | %8.1f | %8.1f | %8.1f | %8.1f | %s |\n", cases[i].name.c_str(),
                    median(ms), median(grew), median(made), median(beyond),
                    loads[i].back().result.c_str());
    }
    // Removes only the subdirectory made above, never the parent the user named. Passing `ec`
    // keeps a failed removal from throwing after the table has been printed.
    std::filesystem::remove_all(dir, ec);
}
