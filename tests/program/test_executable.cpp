// The real program, run under an Xvfb of the test's own. The program paces itself by the time
// of day, so its frame rate differs by the hour and the load: the tests wait, with generous
// bounds, for what the picture shows rather than for a time.
#include "xvfb_session.hpp"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <algorithm>

using namespace kelpa::testing;
using namespace std::chrono;

namespace {

const std::string kTitle = "Code:Kelpa [Product.001 | Ambrel]";
const std::string kProgram = std::string(KELPA_BIN_DIR) + "/kelpa";

struct ProgramTest : ::testing::Test {
    XvfbSession x;
    void SetUp() override { ASSERT_TRUE(x.ok()) << "Xvfb could not be started"; }
};

bool lit(uint32_t c) {
    return (c & 0xFFFFFF) != 0;
}

// Lit pixels within 250 px of the middle and beyond, and tinted ones: a pixel is coloured when
// its channels spread by at least a quarter of its brightest, so pale and bright bullets count
// alike, greys and faint edges not.
struct PatternCounts {
    int centre = 0, far = 0, coloured = 0;
};

PatternCounts countPattern(const Shot& s) {
    PatternCounts n;
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) {
            const uint32_t c = s.at(x, y);
            if (!lit(c)) continue;
            const int dx = x - 400, dy = y - 300;
            (dx * dx + dy * dy < 250 * 250 ? n.centre : n.far)++;
            const int r = c >> 16, g = (c >> 8) & 0xFF, b = c & 0xFF;
            const int hi = std::max({r, g, b}), lo = std::min({r, g, b});
            if (hi >= 16 && 4 * (hi - lo) >= hi) ++n.coloured;
        }
    return n;
}

// Bullets gather around the middle, tinted, on black. From a few dozen frames in until the
// first bullets reach the edges, some 1,000 frames later.
bool looksLikeThePattern(const Shot& s) {
    const PatternCounts n = countPattern(s);
    return s.width == 800 && s.height == 600 && n.centre > 2000 && n.centre > n.far &&
           n.coloured > 500 && !lit(s.at(2, 2));
}

// Waits until the picture has changed `times` times.
bool waitForChanges(XvfbSession& x, Window w, int times) {
    Shot last = screenshot(x.display(), w);
    int changes = 0;
    waitForShot(x.display(), w, kPatience, [&](const Shot& s) {
        if (!s.pixels.empty() && s.pixels != last.pixels) ++changes, last = s;
        return changes >= times;
    });
    return changes >= times;
}

} // namespace

TEST_F(ProgramTest, ShowsAMovingColouredPatternAndClosesCleanly) {
    ProgramRun run(x, kProgram);
    const Window w = x.waitForWindow(kTitle, kPatience);
    ASSERT_NE(w, 0u) << run.stderrText();

    // A fixed dialog frame: move and close only, no minimize or maximize; not in the task bar.
    const auto hints = longProperty(x.display(), w, "_MOTIF_WM_HINTS");
    ASSERT_GE(hints.size(), 3u);
    EXPECT_EQ(hints[1], 4 | 32);
    const auto state = atomProperty(x.display(), w, "_NET_WM_STATE");
    EXPECT_NE(std::find(state.begin(), state.end(), "_NET_WM_STATE_SKIP_TASKBAR"), state.end());

    const Shot first = waitForShot(x.display(), w, kPatience, looksLikeThePattern);
    ASSERT_EQ(first.width, 800);
    ASSERT_EQ(first.height, 600);
    const PatternCounts n = countPattern(first);
    EXPECT_GT(n.centre, 2000);
    EXPECT_GT(n.centre, n.far);
    EXPECT_GT(n.coloured, 500);
    EXPECT_FALSE(lit(first.at(2, 2))); // the field is black

    EXPECT_TRUE(waitForChanges(x, w, 1)) << "the picture stood still";

    closeLikeAWindowManager(x.display(), w);
    EXPECT_EQ(run.waitExit(kPatience), std::optional<int>(0)) << run.stderrText();
}

TEST_F(ProgramTest, KeysAndClicksChangeNothing) {
    ProgramRun run(x, kProgram);
    const Window w = x.waitForWindow(kTitle, kPatience);
    ASSERT_NE(w, 0u) << run.stderrText();
    focus(x.display(), w);
    for (unsigned long key : {XK_Escape, XK_Up, XK_Down})
        pressKey(x.display(), key);
    for (unsigned button : {1u, 2u, 3u})
        clickAt(x.display(), w, 400, 300, button);
    // The events are in the program's queue; each frame takes them in before it is drawn, so a
    // few new pictures mean they have been handled.
    EXPECT_TRUE(waitForChanges(x, w, 3)) << "the picture stood still";
    EXPECT_TRUE(run.running()) << run.stderrText();
    closeLikeAWindowManager(x.display(), w);
    EXPECT_EQ(run.waitExit(kPatience), std::optional<int>(0)) << run.stderrText();
}

TEST_F(ProgramTest, MissingBitmapIsNamedAndEndsWithoutAFrame) {
    // A user's UTF-8 locale, and none at all (C): the box shows the UTF-8 text either way.
    const EnvChanges noLocale{
        {"LC_ALL", std::nullopt}, {"LC_CTYPE", std::nullopt}, {"LANG", std::nullopt}};
    for (const EnvChanges& env : {EnvChanges{}, noLocale}) {
        SCOPED_TRACE(env.empty() ? "UTF-8 locale" : "no locale");
        // A copy of the program in a folder without Library/, whose name is not ASCII.
        const ProgramWithoutBitmap bare(
            kProgram, "/tmp/kelpa-bare-\xC3\xBC\xE6\x97\xA5\xE6\x9C\xAC-XXXXXX"); // ü日本
        const std::string expected = "Unfound: " + (bare.dir / "Library" / "Tex_Mis.bmp").string();

        ProgramRun run(x, bare.exe.string(), env);
        // The message box is a window of its own, wide enough for the whole text (a box that cannot
        // draw the text's characters stops at the first it cannot draw).
        const Window box = x.waitForWindow("kelpa", kPatience);
        ASSERT_NE(box, 0u) << run.stderrText();
        EXPECT_EQ(x.findWindow(kTitle), 0u); // the main window was never shown
        const Shot shown = screenshot(x.display(), box);
        const int glyphs = static_cast<int>(expected.size()) - 5; // ü, 日 and 本: 3 glyphs, 8 bytes
        EXPECT_GE(shown.width, 6 * glyphs) << "the box is too narrow for its text";

        // Return is pressing OK; pressed again while the box is up, in case it came too early.
        std::optional<int> status;
        const auto end = steady_clock::now() + kPatience;
        while (!status && steady_clock::now() < end) {
            if (x.findWindow("kelpa") == box) {
                focus(x.display(), box);
                pressKey(x.display(), XK_Return);
            }
            status = run.waitExit(milliseconds(500));
        }
        ASSERT_TRUE(status.has_value()) << "the box was not answered";
        EXPECT_EQ(*status, 1);
        EXPECT_NE(run.stderrText().find(expected), std::string::npos) << run.stderrText();
        // The line after it says why, in plain words first.
        EXPECT_NE(run.stderrText().find(expected + "\ncannot open "), std::string::npos)
            << run.stderrText();
        EXPECT_NE(run.stderrText().find("No such file or directory"), std::string::npos);
    }
}
