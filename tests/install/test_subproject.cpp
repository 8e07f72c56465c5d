// The core as a part of someone else's project, from its sources: add_subdirectory and
// FetchContent give the parent Kelpa::core, which draws as the installed one does, and build
// nothing of the core's own programs, tests or install.
#include "install/install_support.hpp"

using namespace kelpa::testing;

namespace {

// How the parent takes the core in; the rest of its project is the same either way.
struct Way {
    const char* label;
    const char* takeCore; // CMake lines
    std::vector<std::string> configureArgs;
};

constexpr const char* kParentProject = R"(cmake_minimum_required(VERSION 3.21)
project(parent LANGUAGES CXX)
@TAKE@
add_executable(caller main.cpp)
target_link_libraries(caller PRIVATE Kelpa::core)
install(TARGETS caller)
)";

void buildParentAndCheck(const Way& way) {
    TempDir dir;
    const fs::path source = dir.path / "parent", build = dir.path / "build";
    std::string project = kParentProject;
    project.replace(project.find("@TAKE@"), 6, way.takeCore);
    writeText(source / "CMakeLists.txt", project);
    writeText(source / "main.cpp", kCallerSource);
    writeCallerSprite(dir.file("sprite.bmp"));

    const ChildRun built = configureAndBuild(source, build, way.configureArgs);
    ASSERT_EQ(built.status, 0) << built.output;
    expectCallerDraws((build / "caller").string(), dir.file("sprite.bmp"));

    // Nothing but the core was made: no program, no examples, tests or benchmarks, and the
    // parent's install holds its own program only.
    const ChildRun help =
        runChild({KELPA_CMAKE, "--build", build.string(), "--target", "help"}, kRunLimit);
    ASSERT_EQ(help.status, 0) << help.output;
    for (const char* target : {"... kelpa\n", "mesh_viewer", "sprite_demo", "test_common",
                               "bench_frame", "example_data"})
        EXPECT_EQ(help.output.find(target), std::string::npos) << target << " in:\n" << help.output;
    const ChildRun installed = installTo(build, dir.path / "prefix");
    ASSERT_EQ(installed.status, 0) << installed.output;
    EXPECT_TRUE(fs::exists(dir.path / "prefix/bin/caller"));
    EXPECT_FALSE(fs::exists(dir.path / "prefix/include")) << installed.output;
    EXPECT_FALSE(fs::exists(dir.path / "prefix/lib")) << installed.output;
}

} // namespace

TEST(Subproject, AddSubdirectoryGivesKelpaCore) {
    const std::string take = "add_subdirectory(\"" KELPA_SOURCE_DIR "\" kelpa)";
    buildParentAndCheck({"add_subdirectory", take.c_str(), {}});
}

// Declared as a parent would declare the real repository; FETCHCONTENT_SOURCE_DIR_KELPA, the
// usual way to build against a local checkout, points it at this tree so nothing is fetched.
TEST(Subproject, FetchContentGivesKelpaCore) {
    buildParentAndCheck(
        {"FetchContent",
         "include(FetchContent)\n"
         "FetchContent_Declare(kelpa GIT_REPOSITORY https://kelpa.invalid/kelpa.git "
         "GIT_TAG v0.1.0)\nFetchContent_MakeAvailable(kelpa)",
         {"-DFETCHCONTENT_SOURCE_DIR_KELPA=" KELPA_SOURCE_DIR}});
}
