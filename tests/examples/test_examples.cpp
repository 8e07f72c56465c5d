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

// Each message says what failed in plain words on its first line, naming the example; the
// runtime's error number comes after, the usage after a command line it cannot follow.
TEST(Examples, WhatTheyCannotUseEndsThemWithAMessage) {
    TempDir dir;
    const struct {
        const char* label;
        std::vector<std::string> argv;
        int status;
        std::string starts; // the first line's beginning
        std::string also;   // somewhere in the output
    } cases[] = {
        {"a mesh file that is not there",
         {example("mesh_viewer"), "/nonexistent/model.x", "--frames", "1"},
         1,
         "mesh_viewer: cannot open /nonexistent/model.x: No such file or directory",
         "(run-time error -2147467259)"},
        {"a frame count of 0",
         {example("mesh_viewer"), "--frames", "0"},
         2,
         "mesh_viewer: --frames takes a whole number above 0, not '0'",
         "usage: mesh_viewer"},
        {"a frame count that is no number",
         {example("sprite_demo"), "--frames", "3x"},
         2,
         "sprite_demo: --frames takes a whole number above 0, not '3x'",
         "usage: sprite_demo"},
        {"an option without its value",
         {example("sprite_demo"), "--shot"},
         2,
         "sprite_demo: --shot needs a value",
         "usage: sprite_demo"},
        {"an unknown option",
         {example("sprite_demo"), "--fast"},
         2,
         "sprite_demo: unknown option --fast",
         "usage: sprite_demo"},
        {"a file the sprite demo takes none of",
         {example("sprite_demo"), "a.x"},
         2,
         "sprite_demo: takes no files, but was given 'a.x'",
         "usage: sprite_demo"},
        {"a second file for the mesh viewer",
         {example("mesh_viewer"), "a.x", "b.x"},
         2,
         "mesh_viewer: takes one file, but was given a second: 'b.x'",
         "usage: mesh_viewer"},
        {"a shot named for another format",
         {example("sprite_demo"), "--frames", "1", "--shot", dir.file("s.jpg")},
         2,
         "sprite_demo: --shot writes PNG files only",
         "usage: sprite_demo"},
        {"a picture that cannot be written",
         {example("sprite_demo"), "--frames", "1", "--shot", dir.file("no/such/dir/s.png")},
         1,
         "sprite_demo: cannot write " + dir.file("no/such/dir/s.png"),
         "(run-time error -2147467259)"},
    };
    for (const auto& c : cases) {
        const ChildRun run = runChild(c.argv, kLimit);
        EXPECT_EQ(run.status, c.status) << c.label << "\n" << run.output;
        EXPECT_EQ(run.output.rfind(c.starts, 0), 0u) << c.label << "\n" << run.output;
        EXPECT_NE(run.output.find(c.also), std::string::npos) << c.label << "\n" << run.output;
        EXPECT_EQ(run.output.find("Automation error"), std::string::npos) << c.label;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("s.jpg"))) << "a refused shot was written";
}

TEST(Examples, HelpPrintsTheUsageAndEndsWithStatusZero) {
    for (const char* name : {"mesh_viewer", "sprite_demo"})
        for (const char* flag : {"--help", "-h"}) {
            const ChildRun run = runChild({example(name), flag}, kLimit);
            EXPECT_EQ(run.status, 0) << name << " " << flag << "\n" << run.output;
            EXPECT_EQ(run.output.rfind(std::string("usage: ") + name, 0), 0u) << run.output;
            for (const char* option : {"--frames N", "--shot FILE.png", "--help"})
                EXPECT_NE(run.output.find(option), std::string::npos) << name << ": " << option;
        }
}

// A cube the size of a speck or of a house, far from the origin, whose materials name a red
// bitmap beside the file (under an exporter's folder): the viewer frames it and shows it red.
TEST(Examples, MeshViewerFramesAnyMeshAndLoadsTheTexturesItNames) {
    TempDir dir;
    writeFile(dir.file("red.bmp"), bmpBytes(8, 8, [](int, int) { return 0xE01010u; }));
    for (const double size : {0.001, 1000.0}) {
        SCOPED_TRACE("a cube of side " + std::to_string(2 * size));
        std::string x = "xof 0302txt 0032\nMesh { 8;\n";
        for (int v = 0; v < 8; ++v)
            x += std::to_string(500 + (v & 1 ? size : -size)) + ";" +
                 std::to_string(v & 2 ? size : -size) + ";" + std::to_string(v & 4 ? size : -size) +
                 (v == 7 ? ";;\n" : ";,\n");
        x += "6; 4;0,2,3,1;, 4;4,5,7,6;, 4;0,1,5,4;, 4;2,6,7,3;, 4;0,4,6,2;, 4;1,3,7,5;;\n"
             "MeshTextureCoords { 8; 0;0;, 1;0;, 0;1;, 1;1;, 0;0;, 1;0;, 0;1;, 1;1;; }\n"
             "MeshMaterialList { 1; 1; 0;; Material { 1;1;1;1;; 10; 0;0;0;; 0.3;0.3;0.3;;\n"
             "  TextureFilename { \"C:\\\\art\\\\red.bmp\"; } } } }\n";
        const std::string model = dir.file("cube.x");
        writeFile(model, std::vector<uint8_t>(x.begin(), x.end()));
        const std::string shot = dir.file("shot.png");
        const ChildRun run =
            runChild({example("mesh_viewer"), model, "--frames", "2", "--shot", shot}, kLimit);
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(run.output.find("not loaded"), std::string::npos) << run.output;
        const Drawn d = readShot(shot);
        EXPECT_GE(d.share, 0.10);
        const uint32_t middle = d.at(400, 300);
        const uint32_t r = (middle >> 16) & 0xFF, g = (middle >> 8) & 0xFF, b = middle & 0xFF;
        EXPECT_GT(r, 2 * g + 20) << std::hex << middle;
        EXPECT_GT(r, 2 * b + 20) << std::hex << middle;
    }
}
