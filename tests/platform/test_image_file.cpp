// Image files to ARGB: JPEG colour spaces, and the limits every decoder is held to.
#include "support/bmp_writer.hpp"
#include "support/doubles.hpp"
#include "support/jpeg_writer.hpp"
#include "support/png_writer.hpp"
#include <kelpa/common/errors.hpp>
#include <kelpa/platform/image/image_file.hpp>

#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <gtest/gtest.h>

#include <cstring>
#include <sys/resource.h>

namespace kelpa::image {
namespace {

using testing::errorOf;
using testing::jpegBytes;
using testing::JpegOptions;
using testing::zeroProgressiveJpeg;

// Returns the high-water mark of the process, which Linux gives in kilobytes. It never falls when
// memory is freed, so the difference between two readings is how far the peak was pushed up
// between them.
long peakKilobytes() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// 16 x 16 in four flat 8 x 8 quadrants, so that every block decodes exactly.
constexpr uint32_t kQuadrants[4] = {0x000000, 0xFFFFFF, 0xFF0000, 0x0000FF};
// Takes coordinates from 0 to 15. The row of quadrants counts twice, so (12, 4) gives entry 1,
// white, and (4, 12) gives entry 2, red.
uint32_t quadrant(int x, int y) {
    return kQuadrants[(y / 8) * 2 + x / 8];
}

// Writes the same four quadrants in each colour space and expects the same colours back. Black is
// passed as the colour key, so the black quadrant also checks that keying works on decoded JPEG
// texels.
TEST(ImageFile, JpegColourSpacesGiveOpaqueTexelsOfTheirColours) {
    const auto rgb = [](int x, int y, uint8_t* p) {
        const uint32_t c = quadrant(x, y);
        p[0] = c >> 16;
        p[1] = (c >> 8) & 0xFF;
        p[2] = c & 0xFF;
    };
    // Ink as Adobe's applications store it, inverted: 255 is no ink.
    const auto ink = [](int x, int y, uint8_t* p) {
        const uint32_t c = quadrant(x, y);
        const uint8_t r = c >> 16, g = (c >> 8) & 0xFF, b = c & 0xFF;
        // The largest channel becomes the stored black value and the others are scaled against it,
        // so channel * k / 255 gives the colour back. Red has k = 255 and is stored as 255, 0, 0,
        // 255. Black has k = 0, where the division must be skipped, and is stored as 255, 255,
        // 255, 0.
        const uint8_t k = std::max({r, g, b});
        p[0] = k ? 255 - (k - r) * 255 / k : 255;
        p[1] = k ? 255 - (k - g) * 255 / k : 255;
        p[2] = k ? 255 - (k - b) * 255 / k : 255;
        p[3] = k;
    };
    // Takes the blue byte as the grey, so red turns black and blue turns white; the expected value
    // below is derived from the same byte.
    const auto grey = [](int x, int y, uint8_t* p) { p[0] = quadrant(x, y) & 0xFF; };
    const struct {
        const char* name;
        JpegOptions options;
        std::function<void(int, int, uint8_t*)> pixel;
        bool colour;
    } cases[] = {
        {"YCbCr", {}, rgb, true},
        {"RGB", {3, JCS_RGB, JCS_RGB}, rgb, true},
        {"progressive, subsampled", {3, JCS_RGB, JCS_YCbCr, true, true}, rgb, true},
        {"CMYK", {4, JCS_CMYK, JCS_CMYK}, ink, true},
        {"YCCK", {4, JCS_CMYK, JCS_YCCK}, ink, true},
        {"greyscale", {1, JCS_GRAYSCALE, JCS_GRAYSCALE}, grey, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const platform::DecodedImage image =
            decodeImageBytes(jpegBytes(16, 16, c.options, c.pixel), 0xFF000000u, true);
        ASSERT_EQ(image.width, 16u);
        ASSERT_EQ(image.height, 16u);
        for (int q = 0; q < 4; ++q) {
            // Samples the middle of each quadrant, at 4 or 12, away from the edges where
            // subsampled chroma mixes neighbouring colours.
            const int x = (q % 2) * 8 + 4, y = (q / 2) * 8 + 4;
            const uint32_t got = image.argb[static_cast<size_t>(y) * 16 + x];
            uint32_t want = kQuadrants[q];
            // Spreads the grey byte over the three channels: 0x0000FF becomes 0xFFFFFF. Red
            // becomes 0 and therefore falls under the colour key, just like black.
            if (!c.colour) want = (want & 0xFF) * 0x010101u;
            if (want == 0) {
                // A keyed texel must be zero in all four bytes, alpha included.
                EXPECT_EQ(got, 0u) << "black is keyed to transparent";
                continue;
            }
            EXPECT_EQ(got >> 24, 0xFFu) << "quadrant " << q;
            // Each channel may be off by 2, which leaves room for rounding in the transform and
            // the colour conversion.
            for (int shift : {0, 8, 16})
                EXPECT_NEAR(int((got >> shift) & 0xFF), int((want >> shift) & 0xFF), 2)
                    << "quadrant " << q << std::hex << " got " << got;
        }
    }
}

// Each file must be refused with a message containing the given text, so that a file turned away
// for some other reason does not pass. The peak of memory is watched over the whole series,
// because a refusal that comes after the large allocation would defeat its purpose.
TEST(ImageFile, JpegsThatWouldCostTooMuchOrLackTheirPixelsAreRefusedWithTheReason) {
    // The frame announces 6608 x 6608 texels, while the file is cut to 871 bytes. The refusal has
    // to come from the announced size rather than from the data running out.
    std::vector<uint8_t> shortRst = zeroProgressiveJpeg(6608, 6608, 3, 0, false, true);
    shortRst.resize(871);
    std::vector<uint8_t> baseline =
        jpegBytes(64, 64, {}, [](int x, int y, uint8_t* p) { p[0] = p[1] = p[2] = x ^ y; });
    // This cut falls inside the scan data, whereas the 300 bytes kept further down end before the
    // first scan begins. Both must report a premature end.
    std::vector<uint8_t> cutBaseline(baseline.begin(), baseline.begin() + baseline.size() / 2);
    std::vector<uint8_t> cutProgressive = zeroProgressiveJpeg(64, 64, 3, 3);
    cutProgressive.erase(cutProgressive.end() - 20, cutProgressive.end());
    std::vector<uint8_t> beforeScan(baseline.begin(), baseline.begin() + 300);
    // A pattern with detail everywhere gives the encoder many non-zero coefficients to spread over
    // the progressive scans, unlike the flat images used elsewhere.
    const auto noisy = [](int x, int y, uint8_t* p) {
        p[0] = uint8_t(x * 7 + y), p[1] = uint8_t(y * 3 ^ x), p[2] = uint8_t(x * y);
    };
    // The same pixels and quality are written with both entropy coders, so the two repeated-scan
    // cases differ in the coding alone.
    const std::vector<uint8_t> arithmetic =
        jpegBytes(256, 256, {.progressive = true, .quality = 90, .arithmetic = true}, noisy);
    const std::vector<uint8_t> huffman =
        jpegBytes(256, 256, {.progressive = true, .quality = 90}, noisy);
    std::vector<uint8_t> garbled = baseline;
    for (size_t i = garbled.size() / 2; i < garbled.size() - 2; ++i)
        garbled[i] = 0xFF; // fill bytes where entropy-coded data belongs
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* reason;
    } cases[] = {
        {"a restart marker before a frame too large", shortRst, "6608 x 6608"},
        {"progressive, full chroma, 4096 square", zeroProgressiveJpeg(4096, 4096, 3, 0),
         "more memory"},
        {"hundreds of scans", zeroProgressiveJpeg(4096, 4096, 1, 400),
         "gives again what earlier scans gave"},
        {"baseline cut in half", cutBaseline, "Premature end"},
        {"progressive without its last scan", cutProgressive, "Premature end"},
        {"no frame header", {0xFF, 0xD8, 0xFF, 0xD9}, "JPEG"},
        {"two components", zeroProgressiveJpeg(16, 16, 2, 0), "2 colour components"},
        {"cut before its first scan", beforeScan, "JPEG: Premature end"},
        {"sequential, full chroma, one scan per component, 4096 square",
         jpegBytes(4096, 4096, {.quality = 10, .separateScans = true},
                   [](int, int, uint8_t* p) { p[0] = p[1] = p[2] = 0; }),
         "an image stored in several scans this large needs more memory"},
        // Arithmetic coding costs far more per scan than Huffman coding: no scan may give the
        // coefficients an earlier scan gave.
        {"an arithmetic-coded scan repeated", testing::withRepeatedScan(arithmetic, 1 << 20),
         "gives again what earlier scans gave"},
        {"a Huffman-coded scan repeated", testing::withRepeatedScan(huffman, 1 << 20),
         "gives again what earlier scans gave"},
    };
    // Read after the cases are built, so what it took to write the large test files is already in
    // the peak and the later difference is due to decoding.
    const long before = peakKilobytes();
    for (const auto& c : cases) {
        try {
            decodeImageBytes(c.bytes, 0, false);
            ADD_FAILURE() << c.name << " decoded";
        } catch (const RuntimeError& e) {
            // Every refusal carries the same error number, so the message is what tells one reason
            // from another.
            EXPECT_EQ(e.number(), hrInvalidData) << c.name;
            EXPECT_NE(std::strstr(e.what(), c.reason), nullptr) << c.name << ": " << e.what();
        }
    }
    // One limit covers all the cases together: 64 * 1024 kilobytes. The 96 MB of coefficients of
    // the full chroma image alone would exceed it.
    EXPECT_LT(peakKilobytes() - before, 64 * 1024) << "grew by more than 64 MB";
}

// Guards the scan budget from both sides: an image of 4096 x 4096 with the encoder's usual
// progressive scans must decode under either entropy coder, and one with many extra refinement
// scans must be refused. Changing the budget means keeping both halves true.
TEST(ImageFile, TheLargestArithmeticCodedProgressiveImageFitsTheScanBudget) {
    const auto noisy = [](int x, int y, uint8_t* p) {
        p[0] = uint8_t(x * 7 + y), p[1] = uint8_t(y * 3 ^ x), p[2] = uint8_t(x * y >> 3);
    };
    for (const bool arithmetic : {true, false}) {
        SCOPED_TRACE(arithmetic ? "arithmetic" : "Huffman");
        const platform::DecodedImage image = decodeImageBytes(
            jpegBytes(
                4096, 4096,
                {.progressive = true, .subsampled = true, .quality = 90, .arithmetic = arithmetic},
                noisy),
            0, false);
        EXPECT_EQ(image.argb.size(), size_t{4096} * 4096);
    }
    // The most refinements a file can honestly carry cost more than the budget allows: each
    // arithmetic-coded scan costs about three Huffman-coded ones.
    try {
        // The size, quality and pixels are those of the arithmetic-coded image accepted above. The
        // added refinement scans alone make the difference, so the refusal must name the scans
        // rather than memory.
        decodeImageBytes(jpegBytes(4096, 4096,
                                   {.progressive = true,
                                    .subsampled = true,
                                    .quality = 90,
                                    .arithmetic = true,
                                    .refinedBits = 10},
                                   noisy),
                         0, false);
        ADD_FAILURE() << "decoded";
    } catch (const RuntimeError& e) {
        EXPECT_NE(std::strstr(e.what(), "too many scans"), nullptr) << e.what();
    }
}

// libjpeg keeps two bytes per coefficient. 4096 x 4096 luma samples take 32 MB and the two chroma
// planes, each a quarter of that, 8 MB apiece, which makes 48 MB.
TEST(ImageFile, TheLargestProgressiveImageWithSubsampledChromaFitsTheBound) {
    // Its coefficients take 48 MB: within the working bound, where full chroma (96 MB) is not.
    const platform::DecodedImage image =
        decodeImageBytes(zeroProgressiveJpeg(4096, 4096, 3, 1, true), 0, false);
    EXPECT_EQ(image.width, 4096u);
    EXPECT_EQ(image.argb.size(), size_t{4096} * 4096);
    // A texel somewhere inside the image must be opaque even though the scans carry nothing but
    // zeros.
    EXPECT_EQ(image.argb[12345] >> 24, 0xFFu);
}

TEST(ImageFile, SmallFilesOfOtherKindsAreReadOrRefusedWithTheReason) {
    // Returns the refusal's message, or the word "decoded" if nothing was thrown. A file accepted
    // by mistake then fails the text search with a readable result.
    auto reasonOf = [](std::vector<uint8_t> bytes, const char* type = nullptr) {
        try {
            decodeImageBytes(std::move(bytes), 0, false, type);
        } catch (const RuntimeError& e) {
            EXPECT_EQ(e.number(), hrInvalidData);
            return std::string(e.what());
        }
        return std::string("decoded");
    };
    EXPECT_NE(reasonOf({}).find("the file is empty"), std::string::npos);
    for (const uint8_t compression : {4, 5, 6, 11}) {
        std::vector<uint8_t> bmp = testing::bmpBytes(4, 4, [](int, int) { return 0x123456u; });
        // The low byte of the compression field, which sits 16 bytes into the info header, after
        // the 14 bytes of the file header. The pixel data stays uncompressed, so the refusal must
        // come from the header.
        bmp[30] = compression;
        const std::string reason = reasonOf(bmp);
        EXPECT_NE(reason.find("BMP compressed"), std::string::npos) << reason;
        const std::string number = std::to_string(compression);
        // The closing bracket pins the end of the number, so that the message must finish with the
        // very value put into the header.
        EXPECT_NE(reason.find(number + ")"), std::string::npos) << reason;
    }

    // A colour map whose first entry is number 2: texel 2 takes that first entry.
    for (const uint8_t type : {1, 9}) {
        SCOPED_TRACE(type == 1 ? "colour-mapped" : "colour-mapped, run-length");
        // A TGA header is 18 bytes and its 16-bit fields are little-endian. The values here fit
        // the low bytes, and the high bytes stay zero.
        std::vector<uint8_t> tga(18, 0);
        tga[1] = 1, tga[2] = type;
        tga[3] = 2, tga[5] = 2, tga[7] = 24;   // entries 2 and 3, 24 bits each
        tga[12] = 2, tga[14] = 1, tga[16] = 8; // 2 x 1 texels of 8-bit indices
        tga[17] = 0x20;                        // top row first
        // Entries are stored blue first, so 30 20 10 reads as 0x102030. The indices 2 and 3
        // written next must have the first entry's number subtracted before the look-up; otherwise
        // they would point past the two entries.
        tga.insert(tga.end(), {0x30, 0x20, 0x10, 0x60, 0x50, 0x40});
        if (type == 1)
            tga.insert(tga.end(), {2, 3});
        else
            tga.insert(tga.end(), {0x00, 2, 0x00, 3}); // two raw packets of one texel
        // TGA files have no signature at their start, so the type is named by the caller.
        const platform::DecodedImage got = decodeImageBytes(tga, 0, false, "TGA");
        EXPECT_EQ(got.argb, (std::vector<uint32_t>{0xFF102030u, 0xFF405060u}));
    }
}

// SDL2_image's reading of a PNG, converted to ARGB as textures were before PNG went through
// libpng of our own: the twin our decoder is held to.
std::vector<uint32_t> pngThroughSdl(const std::vector<uint8_t>& bytes) {
    SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
    // The 1 hands the stream to SDL2_image, which closes it whether or not the load succeeds. The
    // bytes themselves are not copied by the stream and must stay alive until the load returns.
    SDL_Surface* decoded = IMG_LoadTyped_RW(rw, 1, "PNG");
    // An empty result stands for a failed load; the caller's check of the size turns it into a
    // test failure.
    if (!decoded) return {};
    SDL_Surface* argb = SDL_ConvertSurfaceFormat(decoded, SDL_PIXELFORMAT_ARGB8888, 0);
    SDL_FreeSurface(decoded);
    std::vector<uint32_t> out(size_t(argb->w) * argb->h);
    // Copies row by row, because a surface's pitch may be larger than four bytes times its width,
    // while the vector is packed tightly.
    for (int y = 0; y < argb->h; ++y)
        std::memcpy(out.data() + size_t(y) * argb->w,
                    static_cast<const uint8_t*>(argb->pixels) + size_t(y) * argb->pitch,
                    size_t(argb->w) * 4);
    SDL_FreeSurface(argb);
    return out;
}

TEST(ImageFile, EveryKindOfPngDecodesAsSdlImageDecodesIt) {
    using testing::PngKind;
    // The two flags after the depth are interlacing and a tRNS chunk. The depths go down to one
    // bit, so unpacking and scaling of small samples are compared along with the conversion from
    // 16 bits.
    const PngKind kinds[] = {
        {PNG_COLOR_TYPE_GRAY, 1},
        {PNG_COLOR_TYPE_GRAY, 2},
        {PNG_COLOR_TYPE_GRAY, 4},
        {PNG_COLOR_TYPE_GRAY, 8},
        {PNG_COLOR_TYPE_GRAY, 16},
        {PNG_COLOR_TYPE_GRAY, 8, false, true},
        {PNG_COLOR_TYPE_GRAY_ALPHA, 8},
        {PNG_COLOR_TYPE_GRAY_ALPHA, 16},
        {PNG_COLOR_TYPE_RGB, 8},
        {PNG_COLOR_TYPE_RGB, 16},
        {PNG_COLOR_TYPE_RGB, 8, false, true},
        {PNG_COLOR_TYPE_RGB_ALPHA, 8},
        {PNG_COLOR_TYPE_RGB_ALPHA, 16},
        {PNG_COLOR_TYPE_PALETTE, 1},
        {PNG_COLOR_TYPE_PALETTE, 2},
        {PNG_COLOR_TYPE_PALETTE, 4},
        {PNG_COLOR_TYPE_PALETTE, 8},
        {PNG_COLOR_TYPE_PALETTE, 8, false, true},
        {PNG_COLOR_TYPE_RGB_ALPHA, 8, true},
        {PNG_COLOR_TYPE_PALETTE, 4, true},
        {PNG_COLOR_TYPE_GRAY, 2, true},
    };
    // The sizes aim at row edges. Thirteen texels of 1, 2 or 4 bits end in the middle of a byte,
    // and a single interlaced texel leaves six of the seven passes empty.
    for (const PngKind& k : kinds)
        for (const auto& [w, h] : {std::pair{13, 7}, std::pair{1, 1}, std::pair{64, 33}}) {
            SCOPED_TRACE(::testing::Message()
                         << "colour type " << k.colour << ", " << k.depth << " bits"
                         << (k.interlaced ? ", interlaced" : "") << (k.transparency ? ", tRNS" : "")
                         << ", " << w << " x " << h);
            const std::vector<uint8_t> bytes = testing::pngBytes(w, h, k);
            ASSERT_FALSE(bytes.empty());
            const platform::DecodedImage got = decodeImageBytes(bytes, 0, false);
            ASSERT_EQ(got.width, uint32_t(w));
            ASSERT_EQ(got.height, uint32_t(h));
            // For this kind SDL2_image cannot serve as the reference, so the same picture without
            // the tRNS chunk does. Its opaque greys show which texels have the transparent value.
            if (k.colour == PNG_COLOR_TYPE_GRAY && k.transparency) {
                // SDL2_image paints every texel of such an image 0xFFE200, whatever its grey;
                // the grey the tRNS chunk names (1) is transparent, every other one opaque.
                const platform::DecodedImage plain =
                    decodeImageBytes(testing::pngBytes(w, h, {k.colour, k.depth}), 0, false);
                for (size_t i = 0; i < got.argb.size(); ++i) {
                    const bool key = (plain.argb[i] & 0xFF) == 1;
                    // The keyed texel loses its alpha and keeps its colour: 0xFF010101 becomes
                    // 0x00010101.
                    ASSERT_EQ(got.argb[i], key ? plain.argb[i] & 0xFFFFFF : plain.argb[i]) << i;
                }
                continue;
            }
            const std::vector<uint32_t> want = pngThroughSdl(bytes);
            ASSERT_EQ(want.size(), size_t(w) * h);
            for (size_t i = 0; i < want.size(); ++i)
                if (got.argb[i] != want[i]) {
                    ADD_FAILURE() << "texel " << i << std::hex << ": " << got.argb[i]
                                  << " where SDL2_image gives " << want[i];
                    // One differing texel is reported per image; a wrong conversion would
                    // otherwise print thousands of lines.
                    break;
                }
        }
}

TEST(ImageFile, PngDataBeyondTheRowsIsNeverInflated) {
    // One texel, then 64 MB of zeros in the same stream (64 kB of file): the texel, and the
    // rest is never inflated (bench_loaders shows what it costs beside honest files).
    const platform::DecodedImage got =
        decodeImageBytes(testing::pngWithTrailingData(size_t{64} << 20), 0, false);
    ASSERT_EQ(got.argb.size(), 1u);
    EXPECT_EQ(got.argb[0], 0xFF204060u);

    // Too little or damaged image data is refused with the reason, not shown with black rows.
    for (const bool interlaced : {false, true}) {
        const std::vector<uint8_t> whole =
            testing::pngBytes(64, 64, {PNG_COLOR_TYPE_RGB, 8, interlaced});
        const std::vector<uint8_t> z = testing::pngImageData(whole);
        // Three ways to spoil a good zlib stream: cut it short, alter eight bytes in the middle,
        // or change the checksum at its end.
        std::vector<uint8_t> half(z.begin(), z.begin() + z.size() / 2), damaged = z, badSum = z;
        for (size_t i = z.size() / 2; i < z.size() / 2 + 8; ++i)
            damaged[i] ^= 0x55;
        // The last byte belongs to the Adler-32 sum, so the rows themselves still inflate
        // correctly. Refusing this file requires reading on to the end of the stream after the
        // last row.
        badSum.back() ^= 1;
        const struct {
            const char* name;
            std::vector<uint8_t> data;
            const char* reason;
        } cases[] = {
            {"half the image data", half, "Not enough compressed data"},
            {"damaged image data", damaged, "PNG: "},
            {"a wrong checksum", badSum, "ADLER32"},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (interlaced ? ", interlaced" : ""));
            // The signature is 8 bytes and the IHDR chunk 25: length, type, 13 bytes of data and a
            // CRC. The image data and the end chunk are then written anew, so that the fault lies
            // inside the zlib stream.
            std::vector<uint8_t> file(whole.begin(), whole.begin() + 33); // signature, IHDR
            testing::pngChunk(file, "IDAT", c.data);
            testing::pngChunk(file, "IEND", {});
            try {
                decodeImageBytes(file, 0, false);
                ADD_FAILURE() << "decoded";
            } catch (const RuntimeError& e) {
                EXPECT_EQ(e.number(), hrInvalidData);
                EXPECT_NE(std::strstr(e.what(), c.reason), nullptr) << e.what();
            }
        }
    }
}

} // namespace
} // namespace kelpa::image
