// A program of someone else's: this build's core installed to a prefix of its own, small
// programs built against it with nothing but find_package(Kelpa) (or pkg-config), run headless,
// and what they drew read back from what they print; the installed headers each compiled alone,
// and the package's answers to versions and components.
#include "install/install_support.hpp"

#include <algorithm>
#include <regex>
#include <set>

using namespace kelpa::testing;

namespace {

constexpr const char* kCallerProject = R"(cmake_minimum_required(VERSION 3.21)
project(caller LANGUAGES CXX)
find_package(Kelpa 0.1 REQUIRED)
add_executable(caller main.cpp)
target_link_libraries(caller PRIVATE Kelpa::core)
)";

// The core installed once per test program, with the caller's sources and its sprite.
struct CallerTest : ::testing::Test {
    static inline TempDir* dir = nullptr;
    static inline ChildRun installed;
    static void SetUpTestSuite() {
        dir = new TempDir;
        installed = installTo(KELPA_BUILD_DIR, prefix());
        writeText(source() / "main.cpp", kCallerSource);
        writeText(source() / "CMakeLists.txt", kCallerProject);
        writeCallerSprite(sprite());
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    static fs::path prefix() { return dir->path / "prefix"; }
    static fs::path source() { return dir->path / "caller"; }
    static std::string sprite() { return dir->file("sprite.bmp"); }
    static std::string prefixArg() { return "-DCMAKE_PREFIX_PATH=" + prefix().string(); }
    void SetUp() override { ASSERT_EQ(installed.status, 0) << installed.output; }
};

} // namespace

TEST_F(CallerTest, InstallHoldsTheInterfaceAndNotTheProgramNorTheInternals) {
    const fs::path p = prefix(), inc = p / "include/kelpa", lib = p / KELPA_INSTALL_LIBDIR,
                   doc = p / "share/doc/kelpa";
    for (const fs::path& file :
         {inc / "kelpa.hpp", inc / "version.hpp", inc / "graphics/tarn.hpp",
          inc / "platform/os/window.hpp", inc / "platform/device/device.hpp",
          inc / "scene/v_mesh.hpp", inc / "input/vif.hpp", inc / "common/numeric.hpp",
          inc / "common/export.hpp", lib / KELPA_LIBRARY_FILE,
          lib / "cmake/Kelpa/KelpaConfig.cmake", lib / "cmake/Kelpa/KelpaConfigVersion.cmake",
          lib / "pkgconfig/kelpa.pc", doc / "core.md", doc / "examples/CMakeLists.txt",
          doc / "examples/mesh_viewer.cpp", doc / "examples/sprite_demo.cpp",
          doc / "examples/data/gem.x"})
        EXPECT_TRUE(fs::exists(file)) << file;
    // The program, the layers' own libraries and the headers private to a layer stay out.
    for (const fs::path& file :
         {inc / "app", lib / "libkelpa_app.a", lib / "libkelpa_graphics.a", p / "bin",
          inc / "platform/device/device_pipeline.hpp",
          inc / "platform/device/device_pipeline_kernel.hpp",
          inc / "platform/device/sprite_kernel.hpp",
          inc / "platform/device/sprite_kernel_lanes.hpp", inc / "platform/device/blend.hpp",
          inc / "platform/xfile/xfile_lexer.hpp", inc / "platform/text/glyph_cache.hpp"})
        EXPECT_FALSE(fs::exists(file)) << file;
}

TEST_F(CallerTest, VersionHeaderGivesTheProjectVersion) {
    std::ifstream in(prefix() / "include/kelpa/version.hpp");
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    std::ifstream pc(prefix() / KELPA_INSTALL_LIBDIR / "pkgconfig/kelpa.pc");
    const std::string pcText((std::istreambuf_iterator<char>(pc)), {});
    std::smatch version;
    ASSERT_TRUE(
        std::regex_search(pcText, version, std::regex("Version: (\\d+)\\.(\\d+)\\.(\\d+)")));
    EXPECT_NE(text.find("#define KELPA_VERSION_STRING \"" + version[1].str() + "." +
                        version[2].str() + "." + version[3].str() + "\""),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("#define KELPA_VERSION_MAJOR " + version[1].str() + "\n"),
              std::string::npos);
    EXPECT_NE(text.find("#define KELPA_VERSION_MINOR " + version[2].str() + "\n"),
              std::string::npos);
}

// Each installed header as the first and only include of a file, built against the installed
// package with every warning an error: none leans on another having come first, and none
// reaches a header that was left out.
TEST_F(CallerTest, EveryInstalledHeaderCompilesOnItsOwn) {
    const std::vector<std::string> headers = installedHeaders(prefix());
    ASSERT_GT(headers.size(), 20u);
    const fs::path alone = dir->path / "alone";
    std::string project = "cmake_minimum_required(VERSION 3.21)\nproject(alone LANGUAGES CXX)\n"
                          "find_package(Kelpa 0.1 REQUIRED)\nadd_library(alone OBJECT\n";
    for (size_t i = 0; i < headers.size(); ++i) {
        std::string name = "h";
        name += std::to_string(i);
        name += ".cpp";
        writeText(alone / name, "#include <" + headers[i] + ">\n");
        project += "  " + name + "\n";
    }
    project += ")\ntarget_link_libraries(alone PRIVATE Kelpa::core)\n"
               "target_compile_options(alone PRIVATE -Wall -Wextra -Werror)\n";
    writeText(alone / "CMakeLists.txt", project);
    const ChildRun build = configureAndBuild(alone, dir->path / "build-alone", {prefixArg()});
    EXPECT_EQ(build.status, 0) << build.output;
}

// The umbrella brings every installed header, and nothing that is not installed.
TEST_F(CallerTest, UmbrellaIncludesEveryInstalledHeader) {
    std::ifstream in(prefix() / "include/kelpa/kelpa.hpp");
    std::set<std::string> included;
    const std::regex include("^#include <(kelpa/[^>]+)>");
    std::smatch m;
    for (std::string line; std::getline(in, line);)
        if (std::regex_search(line, m, include)) included.insert(m[1]);
    std::set<std::string> installed;
    for (const std::string& h : installedHeaders(prefix()))
        if (h != "kelpa/kelpa.hpp" && h != "kelpa/common/export.hpp") installed.insert(h);
    // export.hpp comes with every header that marks a declaration.
    included.erase("kelpa/common/export.hpp");
    EXPECT_EQ(included, installed);
}

TEST_F(CallerTest, ProgramBuiltWithFindPackageDrawsASprite) {
    const fs::path build = dir->path / "build-cmake";
    const ChildRun built = configureAndBuild(source(), build, {prefixArg()});
    ASSERT_EQ(built.status, 0) << built.output;
    expectCallerDraws((build / "caller").string(), sprite());
}

TEST_F(CallerTest, ProgramBuiltWithPkgConfigDrawsASprite) {
    const std::string program = dir->file("caller-pc");
    const std::string command = "PKG_CONFIG_PATH='" + prefix().string() +
                                "/" KELPA_INSTALL_LIBDIR
                                "/pkgconfig' && export PKG_CONFIG_PATH && '" KELPA_CXX
                                "' -std=c++20 main.cpp -o '" +
                                program + "' $(pkg-config --cflags --libs kelpa)";
    const ChildRun compile = runChild({"sh", "-c", command}, kBuildLimit, source().string());
    ASSERT_EQ(compile.status, 0) << compile.output;
    expectCallerDraws(program, sprite());
}

// A caller whose own folders are named like the core's layers, with a Color and a Tarn of its
// own, on its include path before the core's: the core's headers, prefixed, never reach them.
TEST_F(CallerTest, CallerWithItsOwnCommonAndGraphicsFoldersBuilds) {
    const fs::path own = dir->path / "own";
    writeText(own / "common/color.hpp", "#pragma once\nstruct Color { int own; };\n");
    writeText(own / "common/numeric.hpp",
              "#pragma once\n#error the core reached the caller's common/\n");
    writeText(own / "graphics/tarn.hpp", "#pragma once\nstruct Tarn { int own; };\n");
    writeText(own / "main.cpp", R"(#include "common/color.hpp"
#include "graphics/tarn.hpp"
#include <kelpa/kelpa.hpp>
#include <cstdio>
int main() {
    Color mine{1};
    Tarn alsoMine{2};
    const kelpa::Color theirs = kelpa::colorXrgb(0, 0, 255);
    std::printf("%d %d %08X\n", mine.own, alsoMine.own, unsigned(theirs));
}
)");
    writeText(own / "CMakeLists.txt", R"(cmake_minimum_required(VERSION 3.21)
project(own LANGUAGES CXX)
find_package(Kelpa 0.1 REQUIRED)
add_executable(own main.cpp)
target_include_directories(own BEFORE PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(own PRIVATE Kelpa::core)
)");
    const fs::path build = dir->path / "build-own";
    const ChildRun built = configureAndBuild(own, build, {prefixArg()});
    ASSERT_EQ(built.status, 0) << built.output;
    const ChildRun run = runChild({(build / "own").string()}, kRunLimit);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output, "1 2 FF0000FF\n");
}

// The examples' sources as installed, built with their own CMake project against the installed
// core, each run for a few frames.
TEST_F(CallerTest, InstalledExamplesBuildAndRun) {
    const fs::path build = dir->path / "build-examples";
    const ChildRun built =
        configureAndBuild(prefix() / "share/doc/kelpa/examples", build, {prefixArg()});
    ASSERT_EQ(built.status, 0) << built.output;
    for (const char* example : {"mesh_viewer", "sprite_demo"}) {
        const ChildRun run =
            runChild({(build / example).string(), "--frames", "2"}, kRunLimit, build.string());
        EXPECT_EQ(run.status, 0) << example << ": " << run.output;
    }
}

// What find_package answers, request by request: any release of the same major at or below
// this one, a range this one lies in, and the core's layers as components.
TEST_F(CallerTest, PackageAnswersVersionsAndComponents) {
    struct Case {
        const char* label;
        const char* request; // the arguments of find_package after the name
        bool found;
    };
    const Case cases[] = {
        {"no version", "", true},
        {"this minor", "0.1", true},
        {"this version, exactly", "0.1.0 EXACT", true},
        {"an older minor", "0.0", true},
        {"a newer minor", "0.2", false},
        {"another major", "1.0", false},
        {"a range holding this version", "0.1...1.0", true},
        {"a range above this version", "0.2...1.0", false},
        {"a range that ends before it", "0...<0.1", false},
        {"the layers as components", "0.1 COMPONENTS common graphics scene input", true},
        {"every layer", "COMPONENTS common os text image xfile device utility graphics scene input",
         true},
        {"the program, which is not part of it", "COMPONENTS graphics app", false},
        {"an unknown optional component", "OPTIONAL_COMPONENTS sound", true},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const fs::path probe = dir->path / ("probe" + std::to_string(i));
        writeText(
            probe / "CMakeLists.txt",
            std::string("cmake_minimum_required(VERSION 3.21)\nproject(probe LANGUAGES NONE)\n"
                        "find_package(Kelpa ") +
                c.request + " QUIET)\nmessage(STATUS \"found=${Kelpa_FOUND}\")\n");
        const ChildRun run = runChild(
            {KELPA_CMAKE, "-S", probe.string(), "-B", (probe / "build").string(), prefixArg()},
            kBuildLimit);
        ASSERT_EQ(run.status, 0) << c.label << ": " << run.output;
        const bool found = run.output.find("found=1") != std::string::npos;
        EXPECT_EQ(found, c.found) << c.label << " (find_package(Kelpa " << c.request << ")):\n"
                                  << run.output;
    }
}
