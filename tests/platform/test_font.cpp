/*
 * Checks glyph coverage blending and text drawing by painting into a small software device and
 * reading its back buffer. The blending tests hand the device coverage bytes directly. The text
 * tests turn a font description into a handle, build a Font on a device from it and measure the
 * ink left on a known background. The back buffer outlives each draw, so a test that draws more
 * than once fills it again wherever earlier ink would spoil the next measurement. DrawText also
 * returns the height of the text, which serves as the measure of one line cell.
 */
#include "support/doubles.hpp"
#include "support/ink.hpp"
#include <kelpa/platform/text/font_face.hpp>
#include <kelpa/platform/utility/d3dx.hpp>

#include <gtest/gtest.h>

#include <vector>

using namespace kelpa;
using namespace kelpa::d3d;
using kelpa::testing::errorOf;
using kelpa::testing::inkOf;

namespace {

constexpr Color kBlack = 0xFF000000;

DeviceRef makeDevice(uint32_t w, uint32_t h, Format format = FMT_X8R8G8B8) {
    PresentParameters p;
    p.BackBufferWidth = w;
    p.BackBufferHeight = h;
    p.BackBufferFormat = format;
    return std::make_shared<Device>(p, CREATE_SOFTWARE_VERTEXPROCESSING, nullptr);
}

platform::FontObject mincho(double size, bool bold = false) {
    platform::FontObject f;
    f.name = "ＭＳ 明朝";
    f.charset = 128;
    f.size = size;
    f.setBold(bold);
    return f;
}

// Writes the buffer's words directly instead of going through a device call, so a fill adds
// nothing to the call log that one test compares.
void fill(Device& d, uint32_t value) {
    std::ranges::fill(d.backBuffer().words(), value);
}

} // namespace

TEST(CoverageBlend, MixesCoverageTimesAlphaWithRounding) {
    struct Case {
        uint8_t coverage;
        Color color;
        uint32_t dst;
        Format format;
        uint32_t expected;
    };
    // The weight is coverage times alpha over 255, rounded: 128 * 128 / 255 = 64.25 gives 64, so
    // white over black becomes 0x40. Rows with a zero or half alpha in the destination show that
    // the result is opaque whatever alpha was there before.
    const Case cases[] = {
        {255, 0xFF336699, kBlack, FMT_X8R8G8B8, 0xFF336699},
        {0, 0xFFFFFFFF, 0xFF102030, FMT_X8R8G8B8, 0xFF102030},
        {128, 0xFFFFFFFF, kBlack, FMT_X8R8G8B8, 0xFF808080},
        {255, 0x80FFFFFF, kBlack, FMT_X8R8G8B8, 0xFF808080},
        {128, 0x80FFFFFF, kBlack, FMT_X8R8G8B8, 0xFF404040},     // a = 64
        {128, 0x80000000, 0xFFFFFFFF, FMT_X8R8G8B8, 0xFFBFBFBF}, // 255 * 191 / 255
        {255, 0x20FFFFFF, 0x00000000, FMT_X8R8G8B8, 0xFF202020}, // no alpha: opaque
        {128, 0x80FFFFFF, 0x00000000, FMT_A8R8G8B8, 0xFF404040}, // no alpha on any format
        {255, 0xFF00FF00, 0x80FF0000, FMT_A8R8G8B8, 0xFF00FF00},
        {128, 0x80FFFFFF, 0x00000000, FMT_R8G8B8, 0xFF404040},
    };
    for (const Case& c : cases) {
        // The format is fixed when the device is made, so each case needs its own; one texel and a
        // mask of one byte are enough.
        auto dev = makeDevice(1, 1, c.format);
        fill(*dev, c.dst);
        dev->blendCoverage(0, 0, 1, 1, &c.coverage, 1, c.color, Rect{0, 0, 1, 1});
        EXPECT_EQ(dev->backBuffer().at(0, 0), c.expected)
            << std::hex << "coverage " << int(c.coverage) << " colour " << c.color;
    }
}

TEST(CoverageBlend, ClipsToTheRectangleAndTheBufferAndHonoursPitch) {
    auto dev = makeDevice(8, 4);
    fill(*dev, kBlack);
    // Rows of a 3-wide mask stored 5 apart; each row its own value.
    const std::vector<uint8_t> mask = {10, 10, 10, 0,  0,  20, 20, 20, 0,  0,  30, 30, 30,
                                       0,  0,  40, 40, 40, 0,  0,  50, 50, 50, 0,  0};
    // The mask starts at (-1, -2), so its column 0 and rows 0 and 1 fall outside the buffer.
    // Column 1 lands on x = 0, which the rectangle's left edge of 1 cuts off. Column 2 remains at
    // x = 1 with rows 2 to 4, whose values are 30, 40 and 50.
    dev->blendCoverage(-1, -2, 3, 5, mask.data(), 5, 0xFFFFFFFF, Rect{1, 0, 100, 100});
    // Here the rectangle reaches far past the 8 x 4 buffer, so the buffer's own edge does the
    // clipping: the mask's first byte, 10, lands on the last texel and the rest is dropped.
    dev->blendCoverage(7, 3, 3, 5, mask.data(), 5, 0xFFFFFFFF, Rect{0, 0, 100, 100});
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 8; ++x) {
            uint32_t v = 0;
            if (x == 1 && y <= 2) v = 30 + 10 * y; // mask rows 2..4, column 2
            if (x == 7 && y == 3) v = 10;
            // White over black leaves each channel equal to the coverage, so the buffer can be
            // compared with the mask values directly.
            EXPECT_EQ(dev->backBuffer().at(x, y), kBlack | v << 16 | v << 8 | v) << x << "," << y;
        }
}

TEST(FontFace, TheTemplateFaceLandsOnAJapaneseFace) {
    const platform::FaceFile face = platform::resolveFace(mincho(20, true));
    EXPECT_TRUE(face.coversLanguage) << face.family;
    EXPECT_FALSE(face.path.empty());
    // The family found depends on the fonts installed, so it goes into the test report rather than
    // into an expectation.
    RecordProperty("family", face.family);
}

TEST(Font, PointsBecomePixelsAt96Dpi) {
    auto dev = makeDevice(64, 64);
    // Points times 96 / 72, rounded: 20 gives 26.67 and so 27, 10 gives 13.33 and so 13. 20.25 is
    // exactly 27, 9 is 12 and 7.5 is 10.
    const std::pair<double, int32_t> sizes[] = {
        {20, 27}, {20.25, 27}, {10, 13}, {9, 12}, {7.5, 10}};
    for (auto [points, pixels] : sizes) {
        Font font(dev, platform::createFontHandle(mincho(points)));
        EXPECT_EQ(font.pixelHeight(), pixels) << points;
        // The face is sized so that its cell fits those pixels as closely as it can.
        const int32_t cell = font.DrawText("A", Rect{0, 0, 64, 64}, 0, 0xFFFFFFFF);
        EXPECT_LE(cell, pixels) << points;
        EXPECT_GE(cell, pixels - 1) << points;
    }
}

TEST(Font, RefusesWhatItCannotBuildOrDraw) {
    auto dev = makeDevice(32, 32);
    // This handle did not come from createFontHandle; the next two cases have a proper handle but
    // a size of zero or no device.
    EXPECT_EQ(errorOf([&] { Font(dev, 0x12345678); }), hrInvalidCall);
    EXPECT_EQ(errorOf([&] { Font(dev, platform::createFontHandle(mincho(0))); }), hrInvalidCall);
    EXPECT_EQ(errorOf([&] { Font(nullptr, platform::createFontHandle(mincho(10))); }),
              hrInvalidCall);
    Font font(dev, platform::createFontHandle(mincho(10)));
    EXPECT_EQ(errorOf([&] {
                  font.DrawText("A", Rect{0, 0, 32, 32}, 1 /*DT_CENTER*/, 0xFFFFFFFF);
              }),
              hrInvalidCall);
}

TEST(Font, DrawsThroughTheDeviceSoDrawsCanBeLoggedAndFailed) {
    auto dev = makeDevice(64, 32);
    fill(*dev, kBlack);
    Font font(dev, platform::createFontHandle(mincho(12)));
    dev->startLog();
    // One DrawText is let through and the next one fails, so a single setting covers both halves
    // of the test.
    dev->failCalls(Call::DrawText, hrDeviceLost, 1);
    font.DrawText("A", Rect{0, 0, 64, 32}, 0, 0x80FFFFFF);
    EXPECT_GT(inkOf(dev->backBuffer(), kBlack).pixels, 0);
    // Clears the first draw's ink, so that the count after the failing call shows what that call
    // alone painted.
    fill(*dev, kBlack);
    EXPECT_EQ(errorOf([&] {
                  font.DrawText("A", Rect{0, 0, 64, 32}, 0, 0x80FFFFFF);
              }),
              hrDeviceLost);
    EXPECT_EQ(inkOf(dev->backBuffer(), kBlack).pixels, 0);
    // Two draws were attempted and one record is expected, carrying the text colour as its last
    // value.
    EXPECT_EQ(dev->takeLog(), (std::vector<CallRecord>{{Call::DrawText, 0, 0x80FFFFFF}}));
}

TEST(Font, LaysLinesOutFromTheTopLeftCorner) {
    auto dev = makeDevice(200, 120);
    Font font(dev, platform::createFontHandle(mincho(20)));
    fill(*dev, kBlack);
    // The return value is still the full line height although nothing is painted, which makes it
    // usable as the cell height below.
    const int32_t cell =
        font.DrawText("H", Rect{}, 0, 0xFFFFFFFF); // an empty rectangle draws nothing
    EXPECT_EQ(inkOf(dev->backBuffer(), kBlack).pixels, 0);
    EXPECT_EQ(font.DrawText("HH\nH", Rect{30, 10, 200, 120}, 0, 0xFFFFFFFF), 2 * cell);
    // Cuts the buffer into two bands at the boundary between the cells. The boxes found are in
    // buffer coordinates, so the bands can be compared directly.
    const auto first = inkOf(dev->backBuffer(), kBlack, 0, 0, 200, 10 + cell);
    const auto second = inkOf(dev->backBuffer(), kBlack, 0, 10 + cell, 200, 120);
    // A capital sits on the baseline, near the left edge and inside the first cell.
    EXPECT_GE(first.left, 30);
    EXPECT_LE(first.left, 33);
    EXPECT_GT(first.top, 10);
    // Its foot is on the baseline, an ascent below the top: most of the cell, not all of it.
    EXPECT_GE(first.bottom - 10, cell * 3 / 4);
    // For a cell of 27 pixels the two limits are 20 and 24, so a foot 20 to 23 pixels below the
    // top passes.
    EXPECT_LT(first.bottom - 10, cell * 9 / 10);
    EXPECT_EQ(second.left, first.left);
    EXPECT_EQ(second.top, first.top + cell);
    EXPECT_GT(first.right, second.right); // two letters, then one
}

TEST(Font, UnderlineRunsUnderTheWholeText) {
    auto dev = makeDevice(200, 40);
    // Counts the ink of every row and returns the largest count. The letters fill a few texels of
    // a row, while an underline that also crosses the spaces fills nearly the whole width of the
    // text.
    auto widestRun = [&](bool underline) {
        platform::FontObject f = mincho(20);
        f.underline = underline;
        Font font(dev, platform::createFontHandle(f));
        fill(*dev, kBlack);
        font.DrawText("i i i", Rect{0, 0, 200, 40}, 0, 0xFFFFFFFF);
        int32_t widest = 0;
        for (uint32_t y = 0; y < 40; ++y)
            widest = std::max<int32_t>(widest,
                                       inkOf(dev->backBuffer(), kBlack, 0, y, 200, y + 1).pixels);
        return widest;
    };
    const int32_t plain = widestRun(false), underlined = widestRun(true);
    EXPECT_LT(plain, 20);          // a row through three narrow letters
    // At 27 pixels to the em the five advances come to about 65 pixels, so 50 leaves room for
    // differences between faces.
    EXPECT_GE(underlined, 5 * 10); // five advances of about half an em
}
