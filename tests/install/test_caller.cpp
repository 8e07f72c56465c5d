// A program of someone else's: the core installed to a prefix of its own, a small program built
// against it with nothing but find_package(Kelpa) (or pkg-config), run headless, and what it
// drew read back from what it prints.
#include "support/bmp_writer.hpp"
#include "support/child_process.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

using namespace kelpa::testing;
namespace fs = std::filesystem;

namespace {

constexpr auto kInstallLimit = std::chrono::seconds(120);
constexpr auto kBuildLimit = std::chrono::seconds(600); // a configure and one compile, however busy
constexpr auto kRunLimit = std::chrono::seconds(60);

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

constexpr const char* kCallerProject = R"(cmake_minimum_required(VERSION 3.20)
project(caller LANGUAGES CXX)
find_package(Kelpa 0.1 REQUIRED)
add_executable(caller main.cpp)
target_link_libraries(caller PRIVATE Kelpa::core)
)";

void writeText(const fs::path& path, const std::string& text) {
    std::ofstream(path) << text;
}

// The core installed once for the whole suite, with the caller's sources and its sprite.
struct CallerTest : ::testing::Test {
    static inline TempDir* dir = nullptr;
    static inline ChildRun install;
    static void SetUpTestSuite() {
        dir = new TempDir;
        install = runChild({KELPA_CMAKE, "--install", KELPA_BUILD_DIR, "--prefix", prefix()},
                           kInstallLimit);
        fs::create_directories(source());
        writeText(source() / "main.cpp", kCallerSource);
        writeText(source() / "CMakeLists.txt", kCallerProject);
        writeFile(sprite(), bmpBytes(8, 8, [](int x, int y) {
                      return x == 0 && y == 0 ? 0x000000u : 0xC03020u;
                  }));
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    static std::string prefix() { return dir->file("prefix"); }
    static fs::path source() { return dir->path / "caller"; }
    static std::string sprite() { return dir->file("sprite.bmp"); }
    void SetUp() override { ASSERT_EQ(install.status, 0) << install.output; }
};

} // namespace

TEST_F(CallerTest, InstallHoldsTheCoreAndNotTheProgram) {
    const fs::path p = prefix(), lib = p / KELPA_INSTALL_LIBDIR;
    for (const fs::path& file :
         {p / "include/kelpa/graphics/tarn.hpp", p / "include/kelpa/platform/os/window.hpp",
          p / "include/kelpa/scene/v_mesh.hpp", p / "include/kelpa/input/vif.hpp",
          p / "include/kelpa/common/numeric.hpp", p / "include/kelpa/kelpa.hpp",
          p / "include/kelpa/version.hpp", lib / "libkelpa.a", lib / "cmake/Kelpa/KelpaConfig.cmake",
          lib / "cmake/Kelpa/KelpaConfigVersion.cmake", lib / "pkgconfig/kelpa.pc"})
        EXPECT_TRUE(fs::exists(file)) << file;
    for (const fs::path& file : {p / "include/kelpa/app", lib / "libkelpa_app.a", p / "bin"})
        EXPECT_FALSE(fs::exists(file)) << file;
}

TEST_F(CallerTest, ProgramBuiltWithFindPackageDrawsASprite) {
    const std::string build = dir->file("build-cmake");
    const ChildRun configure =
        runChild({KELPA_CMAKE, "-S", source().string(), "-B", build,
                  "-DCMAKE_PREFIX_PATH=" + prefix(), "-DCMAKE_CXX_COMPILER=" KELPA_CXX},
                 kBuildLimit);
    ASSERT_EQ(configure.status, 0) << configure.output;
    const ChildRun compile = runChild({KELPA_CMAKE, "--build", build}, kBuildLimit);
    ASSERT_EQ(compile.status, 0) << compile.output;
    const ChildRun run = runChild({build + "/caller", sprite()}, kRunLimit);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output, kExpected);
}

TEST_F(CallerTest, ProgramBuiltWithPkgConfigDrawsASprite) {
    const std::string program = dir->file("caller-pc");
    const std::string command = std::string("PKG_CONFIG_PATH='") + prefix() +
                                "/" KELPA_INSTALL_LIBDIR
                                "/pkgconfig' && export PKG_CONFIG_PATH && '" KELPA_CXX
                                "' -std=c++20 main.cpp -o '" +
                                program + "' $(pkg-config --cflags --libs kelpa)";
    const ChildRun compile = runChild({"sh", "-c", command}, kBuildLimit, source().string());
    ASSERT_EQ(compile.status, 0) << compile.output;
    const ChildRun run = runChild({program, sprite()}, kRunLimit);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output, kExpected);
}
