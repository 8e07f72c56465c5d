// The core built shared from its sources and installed: libkelpa.so.0 by its SONAME, exporting
// the interface and hiding the rest, serving a caller and both examples as the static one does,
// and gone again after `cmake --build <build> --target uninstall`.
#include "install/install_support.hpp"

using namespace kelpa::testing;

namespace {

// Lists the symbols the library defines in its dynamic table, demangled so that they can be
// searched as C++ names. A failed nm gives an empty string, which the search for the offered names
// then reports.
std::string dynamicSymbols(const fs::path& library) {
    const ChildRun nm = runChild({"nm", "-DC", "--defined-only", library.string()}, kRunLimit);
    return nm.status == 0 ? nm.output : "";
}

} // namespace

// One build tree and one prefix serve every block, so their order matters: the caller and the
// examples need the installed package, and uninstalling comes last. A failed ASSERT inside a block
// leaves the whole test, while a failed EXPECT lets the later blocks run.
TEST(SharedInstall, ServesACallerAndTheExamplesAndUninstalls) {
    TempDir dir;
    const fs::path build = dir.path / "build", prefix = dir.path / "prefix",
                   lib = prefix / KELPA_INSTALL_LIBDIR;
    const ChildRun built = configureAndBuild(
        KELPA_SOURCE_DIR, build,
        {"-DCMAKE_BUILD_TYPE=Release", "-DBUILD_SHARED_LIBS=ON", "-DKELPA_TESTS=OFF",
         "-DKELPA_BENCHMARKS=OFF", "-DKELPA_PROGRAM=OFF", "-DKELPA_EXAMPLES=OFF"});
    ASSERT_EQ(built.status, 0) << built.output;
    const ChildRun installed = installTo(build, prefix);
    ASSERT_EQ(installed.status, 0) << installed.output;

    {
        SCOPED_TRACE("the library and its names");
        // is_symlink looks at the link itself and would accept a dangling one; readelf below opens
        // the library through libkelpa.so and so shows that the link resolves.
        EXPECT_TRUE(fs::is_symlink(lib / "libkelpa.so"));
        EXPECT_TRUE(fs::is_symlink(lib / "libkelpa.so.0"));
        EXPECT_FALSE(fs::exists(lib / "libkelpa.a"));
        // The linker copies the soname into each program it links, and the loader later looks for
        // that name, not for libkelpa.so.
        const ChildRun elf = runChild({"readelf", "-d", (lib / "libkelpa.so").string()}, kRunLimit);
        ASSERT_EQ(elf.status, 0) << elf.output;
        EXPECT_NE(elf.output.find("Library soname: [libkelpa.so.0]"), std::string::npos)
            << elf.output;
    }
    {
        SCOPED_TRACE("what it exports");
        const std::string symbols = dynamicSymbols(lib / "libkelpa.so.0");
        // These are pieces of demangled names: one ending at "(" accepts any parameter list. The
        // typeinfo is there because a caller catching RuntimeError from the library needs it.
        for (const char* offered :
             {"kelpa::Tarn::Flip()", "kelpa::V_Tex::setTex(", "kelpa::d3d::Device::Present()",
              "kelpa::errorText", "typeinfo for kelpa::RuntimeError"})
            EXPECT_NE(symbols.find(offered), std::string::npos) << offered;
        // A piece ending in "::" covers everything in that namespace, and also an exported
        // function that names one of its types as a parameter.
        for (const char* internal :
             {"kelpa::d3d::shadeBandScalar(", "kelpa::d3d::xfile::", "kelpa::platform::GlyphCache"})
            EXPECT_EQ(symbols.find(internal), std::string::npos) << internal;
    }
    {
        SCOPED_TRACE("a caller");
        writeText(dir.path / "caller/main.cpp", kCallerSource);
        // If the package does not set Kelpa_SHARED, configuring stops with the error, and the
        // status check after the build reports it.
        writeText(dir.path / "caller/CMakeLists.txt", R"(cmake_minimum_required(VERSION 3.21)
project(caller LANGUAGES CXX)
find_package(Kelpa 0.1 REQUIRED COMPONENTS graphics scene)
if(NOT Kelpa_SHARED)
  message(FATAL_ERROR "the package does not say it is shared")
endif()
add_executable(caller main.cpp)
target_link_libraries(caller PRIVATE Kelpa::core)
)");
        writeCallerSprite(dir.file("sprite.bmp"));
        const fs::path callerBuild = dir.path / "build-caller";
        const ChildRun caller = configureAndBuild(dir.path / "caller", callerBuild,
                                                  {"-DCMAKE_PREFIX_PATH=" + prefix.string()});
        ASSERT_EQ(caller.status, 0) << caller.output;
        // Searching for the full path under the prefix shows that the loader picks the copy
        // installed here and not another libkelpa on the machine.
        const ChildRun ldd = runChild({"ldd", (callerBuild / "caller").string()}, kRunLimit);
        EXPECT_NE(ldd.output.find((lib / "libkelpa.so.0").string()), std::string::npos)
            << ldd.output;
        expectCallerDraws((callerBuild / "caller").string(), dir.file("sprite.bmp"));
    }
    {
        SCOPED_TRACE("the examples");
        const fs::path examples = dir.path / "build-examples";
        // Built from the sources installed under the prefix, so this also checks that the
        // installed copy is complete enough to build.
        const ChildRun builtExamples =
            configureAndBuild(prefix / "share/doc/kelpa/examples", examples,
                              {"-DCMAKE_PREFIX_PATH=" + prefix.string()});
        ASSERT_EQ(builtExamples.status, 0) << builtExamples.output;
        for (const char* example : {"mesh_viewer", "sprite_demo"}) {
            const ChildRun run = runChild({(examples / example).string(), "--frames", "2"},
                                          kRunLimit, examples.string());
            EXPECT_EQ(run.status, 0) << example << ": " << run.output;
        }
    }
    {
        SCOPED_TRACE("uninstalling");
        // The target belongs to the build tree, which therefore has to outlive the install.
        const ChildRun removed =
            runChild({KELPA_CMAKE, "--build", build.string(), "--target", "uninstall"}, kRunLimit);
        ASSERT_EQ(removed.status, 0) << removed.output;
        // exists follows links, so a leftover libkelpa.so whose target is gone would count as
        // absent; is_symlink catches it.
        for (const fs::path& gone :
             {prefix / "include/kelpa", lib / "libkelpa.so.0", lib / "libkelpa.so",
              lib / "cmake/Kelpa", lib / "pkgconfig/kelpa.pc", prefix / "share/doc/kelpa"})
            EXPECT_FALSE(fs::exists(gone) || fs::is_symlink(gone)) << gone;
    }
}
