// Image files to ARGB: JPEG colour spaces, and the limits every decoder is held to.
#include "support/doubles.hpp"
#include "support/jpeg_writer.hpp"
#include <kelpa/common/errors.hpp>
#include <kelpa/platform/image/image_file.hpp>

#include <gtest/gtest.h>

#include <cstring>
#include <sys/resource.h>

namespace kelpa::image {
namespace {

using testing::errorOf;
using testing::jpegBytes;
using testing::JpegOptions;
using testing::zeroProgressiveJpeg;

long peakKilobytes() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// 16 x 16 in four flat 8 x 8 quadrants, so that every block decodes exactly.
constexpr uint32_t kQuadrants[4] = {0x000000, 0xFFFFFF, 0xFF0000, 0x0000FF};
uint32_t quadrant(int x, int y) {
    return kQuadrants[(y / 8) * 2 + x / 8];
}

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
        const uint8_t k = std::max({r, g, b});
        p[0] = k ? 255 - (k - r) * 255 / k : 255;
        p[1] = k ? 255 - (k - g) * 255 / k : 255;
        p[2] = k ? 255 - (k - b) * 255 / k : 255;
        p[3] = k;
    };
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
            const int x = (q % 2) * 8 + 4, y = (q / 2) * 8 + 4;
            const uint32_t got = image.argb[static_cast<size_t>(y) * 16 + x];
            uint32_t want = kQuadrants[q];
            if (!c.colour) want = (want & 0xFF) * 0x010101u;
            if (want == 0) {
                EXPECT_EQ(got, 0u) << "black is keyed to transparent";
                continue;
            }
            EXPECT_EQ(got >> 24, 0xFFu) << "quadrant " << q;
            for (int shift : {0, 8, 16})
                EXPECT_NEAR(int((got >> shift) & 0xFF), int((want >> shift) & 0xFF), 2)
                    << "quadrant " << q << std::hex << " got " << got;
        }
    }
}

TEST(ImageFile, JpegsThatWouldCostTooMuchOrLackTheirPixelsAreRefusedWithTheReason) {
    std::vector<uint8_t> shortRst = zeroProgressiveJpeg(6608, 6608, 3, 0, false, true);
    shortRst.resize(871);
    std::vector<uint8_t> baseline =
        jpegBytes(64, 64, {}, [](int x, int y, uint8_t* p) { p[0] = p[1] = p[2] = x ^ y; });
    std::vector<uint8_t> cutBaseline(baseline.begin(), baseline.begin() + baseline.size() / 2);
    std::vector<uint8_t> cutProgressive = zeroProgressiveJpeg(64, 64, 3, 3);
    cutProgressive.resize(cutProgressive.size() - 20);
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
        {"hundreds of scans", zeroProgressiveJpeg(4096, 4096, 1, 400), "too many scans"},
        {"baseline cut in half", cutBaseline, "Premature end"},
        {"progressive without its last scan", cutProgressive, "Premature end"},
        {"no frame header", {0xFF, 0xD8, 0xFF, 0xD9}, "JPEG"},
        {"two components", zeroProgressiveJpeg(16, 16, 2, 0), "2 colour components"},
    };
    const long before = peakKilobytes();
    for (const auto& c : cases) {
        try {
            decodeImageBytes(c.bytes, 0, false);
            ADD_FAILURE() << c.name << " decoded";
        } catch (const RuntimeError& e) {
            EXPECT_EQ(e.number(), hrInvalidData) << c.name;
            EXPECT_NE(std::strstr(e.what(), c.reason), nullptr) << c.name << ": " << e.what();
        }
    }
    EXPECT_LT(peakKilobytes() - before, 64 * 1024) << "grew by more than 64 MB";
}

TEST(ImageFile, TheLargestProgressiveImageWithSubsampledChromaFitsTheBound) {
    // Its coefficients take 48 MB: within the working bound, where full chroma (96 MB) is not.
    const platform::DecodedImage image =
        decodeImageBytes(zeroProgressiveJpeg(4096, 4096, 3, 10, true), 0, false);
    EXPECT_EQ(image.width, 4096u);
    EXPECT_EQ(image.argb.size(), size_t{4096} * 4096);
    EXPECT_EQ(image.argb[12345] >> 24, 0xFFu);
}

} // namespace
} // namespace kelpa::image
