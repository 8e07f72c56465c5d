// The Debian package cpack makes of this build: libkelpa-dev, with what a caller needs under
// /usr and the Debian packages it depends on named. (scripts/fresh_check.sh installs it.)
#include "install/install_support.hpp"

#include <algorithm>

using namespace kelpa::testing;

// Packs the finished build tree with cpack, then reads the package through dpkg-deb without
// installing it. An ASSERT guards each step whose output the next one searches, so a failed tool
// stops the test there and shows its own output.
TEST(DebPackage, HoldsTheCoreItsPackageFilesAndDocsAndNamesItsDependencies) {
    TempDir dir;
    const ChildRun packed = runChild({KELPA_CPACK, "-G", "DEB", "--config",
                                      KELPA_BUILD_DIR "/CPackConfig.cmake", "-B", dir.file("out")},
                                     kBuildLimit);
    ASSERT_EQ(packed.status, 0) << packed.output;
    std::string deb;
    // Only the start of the file name is known here, so the package is found by extension. If deb
    // stays empty, cpack reported success but wrote no package.
    for (const auto& entry : fs::directory_iterator(dir.path / "out"))
        if (entry.path().extension() == ".deb") deb = entry.path().string();
    ASSERT_FALSE(deb.empty()) << packed.output;
    // rfind from position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(fs::path(deb).filename().string().rfind("libkelpa-dev_", 0), 0u) << deb;

    // Asked for more than one field, dpkg-deb prints each name before its value, and the search
    // for "Package: " relies on that.
    const ChildRun fields = runChild({"dpkg-deb", "-f", deb, "Package", "Depends"}, kRunLimit);
    ASSERT_EQ(fields.status, 0) << fields.output;
    EXPECT_NE(fields.output.find("Package: libkelpa-dev\n"), std::string::npos) << fields.output;
    for (const char* dependency : {"libsdl2-dev", "libsdl2-image-dev", "libsdl2-ttf-dev",
                                   "libjpeg-dev", "libfontconfig-dev", "libx11-dev", "pkg-config"})
        EXPECT_NE(fields.output.find(dependency), std::string::npos) << dependency;

    const ChildRun contents = runChild({"dpkg-deb", "-c", deb}, kRunLimit);
    ASSERT_EQ(contents.status, 0) << contents.output;
    // The added newline pins each path to the end of its listing line, so a longer name such as
    // kelpa.hpp.in would not match.
    for (const char* file :
         {"./usr/include/kelpa/kelpa.hpp", "./usr/include/kelpa/version.hpp",
          "./usr/include/kelpa/graphics/tarn.hpp", "./usr/lib/" KELPA_LIBRARY_FILE,
          "./usr/lib/cmake/Kelpa/KelpaConfig.cmake", "./usr/lib/cmake/Kelpa/KelpaTargets.cmake",
          "./usr/lib/pkgconfig/kelpa.pc", "./usr/share/doc/kelpa/core.md",
          "./usr/share/doc/kelpa/examples/mesh_viewer.cpp",
          "./usr/share/doc/kelpa/examples/sprite_demo.cpp",
          "./usr/share/doc/kelpa/examples/CMakeLists.txt"})
        EXPECT_NE(contents.output.find(std::string(file) + "\n"), std::string::npos) << file;
    // Searched without a newline, so a match anywhere in a path fails.
    for (const char* file : {"/bin/", "sprite_kernel", "device_pipeline", "libkelpa_app"})
        EXPECT_EQ(contents.output.find(file), std::string::npos) << file;
}
