// The real program, run under an Xvfb of the test's own.
#include "xvfb_session.hpp"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <thread>

using namespace kelpa::testing;
using namespace std::chrono;

namespace {

const std::string kTitle = "Code:Kelpa [Product.001 | Ambrel]";
const std::string kProgram = std::string(KELPA_BIN_DIR) + "/kelpa";

struct ProgramTest : ::testing::Test {
    XvfbSession x;
    void SetUp() override {
        if (!x.ok()) GTEST_SKIP() << "Xvfb could not be started";
    }
};

bool lit(uint32_t c) {
    return (c & 0xFFFFFF) != 0;
}

} // namespace

TEST_F(ProgramTest, ShowsAMovingColouredPatternAndClosesCleanly) {
    ProgramRun run(x, kProgram);
    const Window w = x.waitForWindow(kTitle, seconds(10));
    ASSERT_NE(w, 0u) << run.stderrText();
    std::this_thread::sleep_for(seconds(2));
    const Shot first = screenshot(x.display(), w);
    ASSERT_EQ(first.width, 800);
    ASSERT_EQ(first.height, 600);

    // A fixed dialog frame: move and close only, no minimize or maximize; not in the task bar.
    const auto hints = longProperty(x.display(), w, "_MOTIF_WM_HINTS");
    ASSERT_GE(hints.size(), 3u);
    EXPECT_EQ(hints[1], 4 | 32);
    const auto state = atomProperty(x.display(), w, "_NET_WM_STATE");
    EXPECT_NE(std::find(state.begin(), state.end(), "_NET_WM_STATE_SKIP_TASKBAR"), state.end());

    // Bullets gather around the middle: many lit pixels within 250 px of it, on black.
    int centre = 0, coloured = 0, far = 0;
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 800; ++x) {
            const uint32_t c = first.at(x, y);
            if (!lit(c)) continue;
            const int dx = x - 400, dy = y - 300;
            (dx * dx + dy * dy < 250 * 250 ? centre : far)++;
            const int r = c >> 16, g = (c >> 8) & 0xFF, b = c & 0xFF;
            if (std::max({r, g, b}) - std::min({r, g, b}) > 40) ++coloured;
        }
    EXPECT_GT(centre, 2000);
    EXPECT_GT(centre, far);
    EXPECT_GT(coloured, 500);
    EXPECT_FALSE(lit(first.at(2, 2))); // the field is black

    std::this_thread::sleep_for(milliseconds(300));
    const Shot later = screenshot(x.display(), w);
    EXPECT_NE(first.pixels, later.pixels);

    const auto closed = steady_clock::now();
    closeLikeAWindowManager(x.display(), w);
    const auto status = run.waitExit(seconds(1));
    ASSERT_TRUE(status.has_value()) << "still running a second after the close";
    EXPECT_EQ(*status, 0);
    EXPECT_LT(steady_clock::now() - closed, seconds(1));
}

TEST_F(ProgramTest, KeysAndClicksChangeNothing) {
    ProgramRun run(x, kProgram);
    const Window w = x.waitForWindow(kTitle, seconds(10));
    ASSERT_NE(w, 0u) << run.stderrText();
    focus(x.display(), w);
    for (unsigned long key : {XK_Escape, XK_Up, XK_Down})
        pressKey(x.display(), key);
    for (unsigned button : {1u, 2u, 3u})
        clickAt(x.display(), w, 400, 300, button);
    std::this_thread::sleep_for(milliseconds(500));
    EXPECT_TRUE(run.running()) << run.stderrText();
    closeLikeAWindowManager(x.display(), w);
    EXPECT_EQ(run.waitExit(seconds(1)), std::optional<int>(0));
}

TEST_F(ProgramTest, MissingBitmapIsNamedAndEndsWithoutAFrame) {
    // A copy of the program in a folder without Library/.
    char tmpl[] = "/tmp/kelpa-bare-XXXXXX";
    const std::filesystem::path dir = mkdtemp(tmpl);
    const std::filesystem::path exe = dir / "kelpa";
    std::filesystem::copy_file(kProgram, exe);
    const std::string expected = "Unfound: " + (dir / "Library" / "Tex_Mis.bmp").string();

    ProgramRun run(x, exe.string());
    // The message box is a window of its own; pressing Return is pressing OK.
    Window box = x.waitForWindow("kelpa", seconds(10));
    ASSERT_NE(box, 0u) << run.stderrText();
    EXPECT_EQ(x.findWindow(kTitle), 0u); // the main window was never shown
    focus(x.display(), box);
    std::this_thread::sleep_for(milliseconds(200));
    pressKey(x.display(), XK_Return);
    const auto status = run.waitExit(seconds(5));
    ASSERT_TRUE(status.has_value());
    EXPECT_NE(*status, 0);
    EXPECT_NE(run.stderrText().find(expected), std::string::npos) << run.stderrText();
    // The line after it says why.
    EXPECT_NE(run.stderrText().find(expected + "\n"), std::string::npos) << run.stderrText();
    EXPECT_NE(run.stderrText().find("No such file or directory"), std::string::npos);
    std::filesystem::remove_all(dir);
}
