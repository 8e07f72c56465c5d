// Saving a frame as PNG: what is written reads back as the same opaque colours.
#include "support/bmp_writer.hpp"
#include "support/doubles.hpp"
#include <kelpa/platform/image/image_codec.hpp>
#include <kelpa/platform/os/files.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

using namespace kelpa;
using namespace kelpa::testing;

namespace {

// The format check is a non-fatal EXPECT, so a mismatch is reported and the bytes are still
// decoded as PNG.
platform::DecodedImage readPng(const std::string& path) {
    const std::vector<uint8_t> bytes = platform::readFileBytes(path, 1 << 24);
    EXPECT_EQ(platform::sniffImageFormat(bytes, false), platform::ImageFormat::png);
    return platform::decodeImage(bytes, platform::ImageFormat::png, {4096, 64u << 20});
}

} // namespace

TEST(SavePng, WritesEveryPixelOpaqueWhateverTheTopByte) {
    TempDir dir;
    // Top bytes as a cleared back buffer leaves them (0) and others; rows of odd width.
    const std::vector<uint32_t> words = {0x00FF0000, 0xFF00FF00, 0x7F0000FF, 0x00123456,
                                         0x00000000, 0x00FFFFFF, 0x80010203, 0x00FEDCBA,
                                         0xFF808080, 0x00000001, 0x00102030, 0x00405060,
                                         0x00708090, 0x00A0B0C0, 0x00D0E0F0};
    const std::string path = dir.file("frame.png");
    platform::savePng(path, words, 5, 3);
    const platform::DecodedImage back = readPng(path);
    // These must be ASSERTs: with a wrong size the loop below could index past the end of the
    // decoded pixels.
    ASSERT_EQ(back.width, 5u);
    ASSERT_EQ(back.height, 3u);
    // Index i means the same pixel on both sides, row by row without padding. The top byte is
    // replaced, not blended: 0x7F0000FF must come back as 0xFF0000FF.
    for (size_t i = 0; i < words.size(); ++i)
        EXPECT_EQ(back.argb[i], 0xFF000000 | (words[i] & 0xFFFFFF)) << i;
}

TEST(SavePng, RefusesWordsThatAreNotTheImageAndPathsItCannotWrite) {
    TempDir dir;
    const std::vector<uint32_t> six(6, 0x00FFFFFF);
    // Six words fit none of these sizes: the products are 0, 0, 4 and 8.
    const struct {
        const char* label;
        uint32_t width, height;
        int32_t error;
    } cases[] = {
        {"no columns", 0, 6, errInvalidArgument},
        {"no rows", 6, 0, errInvalidArgument},
        {"more words than pixels", 2, 2, errInvalidArgument},
        {"fewer words than pixels", 4, 2, errInvalidArgument},
    };
    for (const auto& c : cases)
        EXPECT_EQ(errorOf([&] { platform::savePng(dir.file("x.png"), six, c.width, c.height); }),
                  c.error)
            << c.label;
    // 32769 words for a 32769 x 1 image: the count agrees, so only the width can cause the
    // refusal.
    const std::vector<uint32_t> row((1u << 15) + 1, 0x00FFFFFF); // wider than any window
    EXPECT_EQ(errorOf([&] { platform::savePng(dir.file("x.png"), row, uint32_t(row.size()), 1); }),
              errInvalidArgument);
    // Every refused call above used this same path, so one check shows that none of them left a
    // file.
    EXPECT_FALSE(std::filesystem::exists(dir.file("x.png")));

    // Six words do make a 3 x 2 image, so the arguments pass and the missing directory gives
    // hrFail instead of errInvalidArgument.
    const std::string unwritable = dir.file("no/such/dir/frame.png");
    EXPECT_EQ(errorOf([&] { platform::savePng(unwritable, six, 3, 2); }), hrFail);
    EXPECT_FALSE(std::filesystem::exists(unwritable));
}
