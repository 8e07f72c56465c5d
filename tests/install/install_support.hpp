#pragma once
// What the tests of the core as others take it share: a caller's program and its expected
// output, and configuring and building a CMake project of someone else's with this build's
// CMake and compiler.
#include "support/bmp_writer.hpp"
#include "support/child_process.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace kelpa::testing {

namespace fs = std::filesystem;

constexpr auto kInstallLimit = std::chrono::seconds(120);
// A configure and a build of the whole core from its sources, however busy the machine.
constexpr auto kBuildLimit = std::chrono::seconds(900);
constexpr auto kRunLimit = std::chrono::seconds(60);
constexpr const char* kBuildJobs = "4";

// Draws an 8 x 8 sprite at (16, 16) over blue and prints two pixels: one inside the sprite, and
// its top-left corner, which the colour key made transparent.
constexpr const char* kCallerSource = R"(#include <kelpa/graphics/tarn.hpp>
#include <kelpa/scene/v_tex.hpp>
#include <cstdio>
int main(int, char** argv) {
    kelpa::platform::Window window("caller");
    kelpa::Tarn core;
    core.AutoDxInit(window, 64, 64, kelpa::vbFalse, kelpa::vbTrue);
    core.setSprite();
    kelpa::V_Tex tex;
    tex.setTex(core, argv[1]);
    core.DisplayClear(kelpa::colorXrgb(0, 0, 255));
    core.SpriteBegin();
    core.drawSprBsc(tex, {16, 16}, {0, 0, 8, 8});
    core.SpriteEnd();
    core.Flip();
    const kelpa::d3d::Surface& back = core.getDDD()->backBuffer();
    std::printf("%06X %06X\n", back.at(20, 20) & 0xFFFFFF, back.at(16, 16) & 0xFFFFFF);
}
)";
constexpr const char* kExpected = "C03020 0000FF\n";

inline void writeText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// The caller's sprite: reddish with a black (colour-keyed) top-left texel.
inline void writeCallerSprite(const std::string& path) {
    writeFile(path, bmpBytes(8, 8, [](int x, int y) {
                  return x == 0 && y == 0 ? 0x000000u : 0xC03020u;
              }));
}

// Configures `source` into `build` with this build's compiler and the given arguments, then
// builds it; the first step that fails, with its output, or the build's.
inline ChildRun configureAndBuild(const fs::path& source, const fs::path& build,
                                  const std::vector<std::string>& args = {}) {
    std::vector<std::string> configure = {KELPA_CMAKE,     "-S",
                                          source.string(), "-B",
                                          build.string(),  "-DCMAKE_CXX_COMPILER=" KELPA_CXX};
    configure.insert(configure.end(), args.begin(), args.end());
    ChildRun run = runChild(configure, kBuildLimit);
    if (run.status != 0) return run;
    return runChild({KELPA_CMAKE, "--build", build.string(), "--parallel", kBuildJobs},
                    kBuildLimit);
}

inline ChildRun installTo(const fs::path& build, const fs::path& prefix) {
    return runChild({KELPA_CMAKE, "--install", build.string(), "--prefix", prefix.string()},
                    kInstallLimit);
}

// The installed headers under include/kelpa of `prefix`, as they are included ("kelpa/...").
inline std::vector<std::string> installedHeaders(const fs::path& prefix) {
    std::vector<std::string> headers;
    const fs::path root = prefix / "include";
    if (!fs::exists(root / "kelpa")) return headers;
    for (const auto& entry : fs::recursive_directory_iterator(root / "kelpa"))
        if (entry.is_regular_file() && entry.path().extension() == ".hpp")
            headers.push_back(entry.path().lexically_relative(root).string());
    std::sort(headers.begin(), headers.end());
    return headers;
}

// Runs the caller built at `program` on a sprite and checks what it drew.
inline void expectCallerDraws(const std::string& program, const std::string& sprite) {
    const ChildRun run = runChild({program, sprite}, kRunLimit);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output, kExpected);
}

} // namespace kelpa::testing
