// The complete program of docs/core.md, as the build took it out of the page, run headless as a
// newcomer would run it: on the examples' mesh and sprite sheet it draws its frames and ends
// with status 0; on a file that is not there it says so in plain words and ends with 1.
#include "support/child_process.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kelpa::testing;

namespace {

constexpr auto kLimit = std::chrono::seconds(60); // a few frames take well under a second

const std::string kProgram = std::string(KELPA_BIN_DIR) + "/first_program";
const std::string kData = std::string(KELPA_SOURCE_DIR) + "/examples/data/";

} // namespace

TEST(Guide, TheFirstProgramDrawsItsFramesAndEnds) {
    const ChildRun run = runChild({kProgram, kData + "gem.x", kData + "sprites.bmp", "3"}, kLimit);
    ASSERT_EQ(run.status, 0) << run.output;
    // It says how many faces the last frame drew: the mesh was drawn.
    int faces = 0;
    ASSERT_EQ(std::sscanf(run.output.c_str(), "%d faces in the last frame", &faces), 1)
        << run.output;
    EXPECT_GT(faces, 0) << run.output;
}

TEST(Guide, TheFirstProgramSaysWhichFileItCouldNotLoad) {
    const struct {
        const char* label;
        std::vector<std::string> argv;
        std::string says;
    } cases[] = {
        {"no mesh there",
         {kProgram, "/nonexistent/model.x", kData + "sprites.bmp", "1"},
         "first_program: cannot open /nonexistent/model.x: No such file or directory"},
        {"no sprite sheet there",
         {kProgram, kData + "gem.x", "/nonexistent/sheet.bmp", "1"},
         "first_program: cannot open /nonexistent/sheet.bmp: No such file or directory"},
    };
    for (const auto& c : cases) {
        const ChildRun run = runChild(c.argv, kLimit);
        EXPECT_EQ(run.status, 1) << c.label << "\n" << run.output;
        EXPECT_EQ(run.output.rfind(c.says, 0), 0u) << c.label << "\n" << run.output;
        EXPECT_EQ(run.output.find("Unfound"), std::string::npos) << c.label; // no box
    }
}
