// The examples, run headless as a user would start them: each draws its frames, saves the last
// one, and ends with status 0; what they are handed wrongly ends them with a message.
#include "support/bmp_writer.hpp"
#include "support/child_process.hpp"
#include <kelpa/platform/image/image_codec.hpp>
#include <kelpa/platform/os/files.hpp>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace kelpa;
using namespace kelpa::testing;

namespace {

constexpr auto kLimit = std::chrono::seconds(60); // a few frames take well under a second

std::string example(const std::string& name) {
    return std::string(KELPA_BIN_DIR) + "/" + name;
}

// The picture's most common colour counts as its background; the rest is what was drawn.
struct Drawn {
    uint32_t width = 0, height = 0;
    uint32_t background = 0;
    double share = 0; // of the pixels, those that differ from the background
    uint32_t at(uint32_t x, uint32_t y) const { return pixels[size_t{y} * width + x]; }
    std::vector<uint32_t> pixels;
};

Drawn readShot(const std::string& path) {
    const std::vector<uint8_t> bytes = platform::readFileBytes(path, 1 << 24);
    platform::DecodedImage image =
        platform::decodeImage(bytes, platform::ImageFormat::png, {4096, 64u << 20});
    Drawn d{image.width, image.height, 0, 0, std::move(image.argb)};
    std::map<uint32_t, size_t> counts;
    for (const uint32_t p : d.pixels)
        ++counts[p];
    size_t most = 0;
    for (const auto& [colour, n] : counts)
        if (n > most) most = n, d.background = colour;
    d.share = d.pixels.empty() ? 0 : 1.0 - double(most) / double(d.pixels.size());
    return d;
}

} // namespace

TEST(Examples, EachDrawsItsFramesAndSavesTheLastAsAPicture) {
    TempDir dir;
    const struct {
        const char* label;
        std::vector<std::string> argv;
        double minimumShare; // of pixels drawn over the background
    } cases[] = {
        {"the mesh viewer on its own mesh", {example("mesh_viewer")}, 0.10},
        {"the mesh viewer on another mesh",
         {example("mesh_viewer"), std::string(KELPA_SOURCE_DIR) + "/tests/data/cube.x"},
         0.10},
        {"the sprite demo", {example("sprite_demo")}, 0.30},
    };
    for (const auto& c : cases) {
        const std::string shot = dir.file("shot.png");
        std::vector<std::string> argv = c.argv;
        argv.insert(argv.end(), {"--frames", "3", "--shot", shot});
        const ChildRun run = runChild(argv, kLimit);
        ASSERT_EQ(run.status, 0) << c.label << "\n" << run.output;
        const Drawn d = readShot(shot);
        EXPECT_EQ(d.width, 800u) << c.label;
        EXPECT_EQ(d.height, 600u) << c.label;
        EXPECT_GE(d.share, c.minimumShare) << c.label;
        // Every example writes a line of text at the top left.
        int textInk = 0;
        for (uint32_t y = 8; y < 30; ++y)
            for (uint32_t x = 10; x < 200; ++x)
                textInk += d.at(x, y) != d.background;
        EXPECT_GT(textInk, 50) << c.label;
        std::filesystem::remove(shot);
    }
}

TEST(Examples, MeshViewerShowsItsMeshInTheMiddle) {
    TempDir dir;
    const ChildRun run =
        runChild({example("mesh_viewer"), "--frames", "2", "--shot", dir.file("m.png")}, kLimit);
    ASSERT_EQ(run.status, 0) << run.output;
    const Drawn d = readShot(dir.file("m.png"));
    EXPECT_NE(d.at(400, 300), d.background);
    EXPECT_EQ(d.at(400, 580 - 30), d.background); // below the mesh, above the help line
}

TEST(Examples, WhatTheyCannotUseEndsThemWithAMessage) {
    TempDir dir;
    const struct {
        const char* label;
        std::vector<std::string> argv;
        int status;
        std::string says;
    } cases[] = {
        {"a mesh file that is not there",
         {example("mesh_viewer"), "/nonexistent/model.x", "--frames", "1"},
         1,
         "Unfound:/nonexistent/model.x"},
        {"a frame count of 0", {example("mesh_viewer"), "--frames", "0"}, 2, "usage: mesh_viewer"},
        {"a frame count that is no number",
         {example("sprite_demo"), "--frames", "3x"},
         2,
         "usage: sprite_demo"},
        {"an option without its value", {example("sprite_demo"), "--shot"}, 2, "needs a value"},
        {"an unknown option", {example("sprite_demo"), "--fast"}, 2, "unknown option --fast"},
        {"a file the sprite demo takes none of",
         {example("sprite_demo"), "a.x"},
         2,
         "one file too many: a.x"},
        {"a picture that cannot be written",
         {example("sprite_demo"), "--frames", "1", "--shot", dir.file("no/such/dir/s.png")},
         1,
         "Run-time error '-2147467259 (80004005)'"},
    };
    for (const auto& c : cases) {
        const ChildRun run = runChild(c.argv, kLimit);
        EXPECT_EQ(run.status, c.status) << c.label << "\n" << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << c.label << "\n" << run.output;
    }
}
