/*
 * Checks the text drawn over the playfield: padded and single-precision number texts, the fading
 * caption and the status line. The number tests call the formatters directly; the others draw
 * through a Field and look at the result as logged DrawText calls or as pixels in the back buffer.
 * A pixel check first clears the display and samples one pixel as the background, so that whatever
 * differs from it counts as ink.
 */
#include "app/field.hpp"
#include "app/number_format.hpp"
#include "support/doubles.hpp"
#include "support/ink.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace kelpa;
using kelpa::testing::errorOf;
using kelpa::testing::FakeClock;
using kelpa::testing::inkOf;

TEST(NumberFormat, AtPlaceholdersRightAlignAndNeverCut) {
    struct Case {
        std::string_view text, pattern, expected;
    };
    // The @ places are filled from the right and spare ones become spaces, while text longer than
    // the pattern goes through whole, as "1000" does in three places. The Japanese case shows that
    // characters are counted, not bytes: two of them leave one space.
    const Case cases[] = {
        {"0", "@@@@@", "    0"}, {"750", "@@@@@", "  750"}, {"10001", "@@@@@", "10001"},
        {"60", "@@@", " 60"},    {"1000", "@@@", "1000"},   {"-5", "@@@", " -5"},
        {"7", "(@@)", "( 7)"},   {"123", "(@@)", "(123)"},  {"日本", "@@@", " 日本"},
        {"42", "", "42"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(formatAt(c.text, c.pattern), c.expected) << c.text;
    EXPECT_EQ(formatAt(750, "@@@@@"), "  750");
}

TEST(NumberFormat, SingleTextHasSevenSignificantDigitsAtMost) {
    // The seven digits are rounded, 12.345678 giving 12.34568. Exponent form appears for 12345678
    // but not yet for 1234567, and for 0.00001 but not yet for 0.0001. Negative zero loses its
    // sign.
    const std::pair<float, std::string_view> cases[] = {
        {0.0f, "0"},
        {-0.0f, "0"},
        {0.5f, "0.5"},
        {37.25f, "37.25"},
        {12.345678f, "12.34568"},
        {99.99999f, "99.99999"},
        {100.0f, "100"},
        {-2.5f, "-2.5"},
        {1234567.0f, "1234567"},
        {12345678.0f, "1.234568E+07"},
        {0.0001f, "0.0001"},
        {0.00001f, "1E-05"},
        {3.0e38f, "3E+38"},
    };
    for (auto [value, text] : cases)
        EXPECT_EQ(singleText(value), text) << value;
}

namespace {

struct CaptionTest : ::testing::Test {
    std::unique_ptr<Field> field = std::make_unique<Field>(); // the bullet table is large
    Field& f = *field;
    void SetUp() override {
        f.Core.AutoDxInit(f.Form, kClientWidth, kClientHeight, vbFalse, vbTrue);
        f.Core.setFont(f.Form, f.tmpFont, 20, vbTrue);
    }
    d3d::Device& dev() { return *f.Core.getDDD(); }
};

} // namespace

TEST_F(CaptionTest, ACountdownShowsTheCaptionThatManyFramesFadingOverTheLast192) {
    std::vector<uint32_t> fade; // 191 down to 1
    for (uint32_t a = 191; a >= 1; --a)
        fade.push_back(a);
    struct Case {
        i16 timer;
        std::vector<uint32_t> alphas;
    };
    // Opacity is the timer capped at 192: the values 500 down to 192 give 309 frames at the cap,
    // and 191 down to 1 give the fade, 500 draws in all.
    std::vector<uint32_t> fiveHundred(309, 192);
    fiveHundred.insert(fiveHundred.end(), fade.begin(), fade.end());
    const Case cases[] = {{500, fiveHundred}, {1, {1}}, {0, {}}, {-5, {}}};
    for (const Case& c : cases) {
        f.CaseText = "弾幕";
        f.CaseTimer = c.timer;
        dev().startLog();
        // More frames than the longest timer, so a draw after the countdown has run out would show
        // up in the log.
        for (int frame = 0; frame < 600; ++frame)
            f.Draw_Case();
        std::vector<uint32_t> alphas;
        for (const d3d::CallRecord& r : dev().takeLog()) {
            ASSERT_EQ(r.call, d3d::Call::DrawText);
            EXPECT_EQ(r.b & 0xFFFFFF, 0xFFFFFFu); // white
            alphas.push_back(r.b >> 24);
        }
        EXPECT_EQ(alphas, c.alphas) << c.timer;
        EXPECT_EQ(f.CaseTimer, std::min<i16>(c.timer, 0));
        EXPECT_EQ(f.CaseAlpha, std::min<i16>(c.timer, 0));
    }
}

TEST_F(CaptionTest, TheCaptionLiesAcrossTheTopAndAFailedDrawKeepsTheCountdown) {
    f.Core.DisplayClear(0);
    const uint32_t background = dev().backBuffer().at(0, 0);
    f.CaseText = "弾幕のテキストはこの長さを越えて右へはみ出していくとても長い見出しです";
    f.CaseTimer = 3;
    f.Draw_Case();
    EXPECT_GT(inkOf(dev().backBuffer(), background, 0, 0, 800, 100).pixels, 0);
    EXPECT_EQ(inkOf(dev().backBuffer(), background, 0, 100, 800, 600).pixels, 0);

    dev().failCalls(d3d::Call::DrawText, hrDeviceLost);
    // The first draw took the timer from 3 to 2. A draw that raises must not count down, so the
    // frame can be drawn again at the same opacity.
    EXPECT_EQ(errorOf([&] { f.Draw_Case(); }), hrDeviceLost);
    EXPECT_EQ(f.CaseTimer, 2);
    EXPECT_EQ(f.CaseAlpha, 2);
}

TEST_F(CaptionTest, TheStatusLineDrawsCountRateAndStep) {
    // Slots 13 apart end at 749 * 13 = 9737, inside the table, so 750 different slots are in use.
    for (i32 i = 0; i < 750; ++i)
        f.Mis(i * 13).Used = vbTrue;
    FakeClock clock;
    clock.now = 100.0f;
    f.Core.checkFPS(); // opens a second, then 60 frames in it
    for (int i = 0; i < 60; ++i)
        f.Core.checkFPS();
    clock.now = 101.0f;
    ASSERT_EQ(f.Core.checkFPS(), 60);
    f.MisStep = 37.25f;
    f.Core.DisplayClear(0);
    const uint32_t background = dev().backBuffer().at(0, 0);
    dev().startLog();
    f.Draw_System();
    const d3d::Surface status = dev().backBuffer(); // a copy
    const auto log = dev().takeLog();
    ASSERT_EQ(log.size(), 3u);
    for (const auto& r : log)
        EXPECT_EQ(r.b, colorArgb(32, 255, 255, 255));
    EXPECT_GT(inkOf(dev().backBuffer(), background, 0, 560, 800, 600).pixels, 0);
    EXPECT_EQ(inkOf(dev().backBuffer(), background, 0, 0, 800, 560).pixels, 0);

    // The same frame drawn from the texts themselves: any other text would differ.
    f.Core.DisplayClear(0);
    const Color faint = colorArgb(32, 255, 255, 255);
    // The count is padded to five places, which leaves two spaces before 750.
    f.Core.drawText("Use:  750", faint, makeRect(0, 200, 560, 600));
    f.Core.drawText("FPS: 60", faint, makeRect(200, 400, 560, 600));
    f.Core.drawText("Pattern:37.25", faint, makeRect(400, 800, 560, 600));
    EXPECT_TRUE(std::ranges::equal(dev().backBuffer().words(), status.words()));
}
