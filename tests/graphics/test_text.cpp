#include "app/field.hpp"
#include "support/doubles.hpp"
#include "support/ink.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace kelpa;
using kelpa::testing::errorOf;
using kelpa::testing::inkOf;

namespace {

struct TextTest : ::testing::Test {
    std::unique_ptr<Field> field = std::make_unique<Field>(); // the bullet table is large
    Field& f = *field;
    void SetUp() override {
        f.Core.AutoDxInit(f.Form, kClientWidth, kClientHeight, vbFalse, vbTrue);
    }

    const d3d::Surface& buffer() const { return f.Core.getDDD()->backBuffer(); }
    uint32_t clear() {
        f.Core.DisplayClear(0);
        return buffer().at(0, 0);
    }
    // What one text leaves in an otherwise clear frame.
    kelpa::testing::Ink drawn(std::string_view text, const Rect& area) {
        const uint32_t background = clear();
        f.Core.drawText(text, 0xFFFFFFFF, area);
        return inkOf(buffer(), background);
    }
    // The whole frame that a sample text leaves, drawn by the core, or by a drawer made
    // straight from the given attributes.
    static constexpr std::string_view kSample = "弾幕のテキスト Text";
    static constexpr Rect kSampleArea = makeRect(0, 400, 0, 100);
    std::vector<uint32_t> frame() const {
        const auto words = buffer().words();
        return {words.begin(), words.end()};
    }
    std::vector<uint32_t> coreFrame() {
        clear();
        f.Core.drawText(kSample, 0xFFFFFFFF, kSampleArea);
        return frame();
    }
    std::vector<uint32_t> frameWith(const platform::FontObject& attributes) {
        clear();
        d3d::Font drawer(f.Core.getDDD(), platform::createFontHandle(attributes));
        drawer.DrawText(kSample, kSampleArea, d3d::DT_LEFT | d3d::DT_TOP, 0xFFFFFFFF);
        return frame();
    }
};

} // namespace

TEST_F(TextTest, SetFontStylesTheSharedLabelFontAndHandsItToTheWindow) {
    f.Core.setFont(f.Form, f.tmpFont, 12, vbTrue, vbTrue, vbTrue);
    const platform::FontObject styled = *f.tmpFont.font;
    EXPECT_TRUE(styled.bold() && styled.italic && styled.underline);
    const auto styledFrame = coreFrame();
    EXPECT_TRUE(styledFrame == frameWith(styled)); // the drawer is made from the label's font

    f.Core.setFont(f.Form, f.tmpFont, 20); // the styles left out are false
    const platform::FontObject& label = *f.tmpFont.font;
    EXPECT_EQ(label.size, 20);
    EXPECT_EQ(label.weight, 400);
    EXPECT_FALSE(label.italic);
    EXPECT_FALSE(label.underline);
    EXPECT_EQ(label.name, "ＭＳ 明朝"); // face and character set stay the template's
    EXPECT_EQ(label.charset, 128);
    EXPECT_EQ(f.Form.font(), f.tmpFont.font); // the same object, not a copy
    const auto plainFrame = coreFrame();
    EXPECT_TRUE(plainFrame == frameWith(label));
    EXPECT_FALSE(plainFrame == styledFrame);

    f.Core.setFont(f.Form, f.tmpFont, 20, vbTrue); // as at start-up
    EXPECT_EQ(label.weight, 700);
    EXPECT_TRUE(coreFrame() == frameWith(label));
}

TEST_F(TextTest, ACaptionStaysInsideItsRectangle) {
    f.Core.setFont(f.Form, f.tmpFont, 20, vbTrue);
    // Too long and too tall for the rectangle: both edges clip.
    const Rect area = makeRect(100, 180, 50, 65);
    const auto ink = drawn("弾幕のテキスト Text", area);
    EXPECT_GT(ink.pixels, 50);
    EXPECT_GE(ink.left, area.left);
    EXPECT_LT(ink.right, area.right);
    EXPECT_GE(ink.top, area.top);
    EXPECT_LT(ink.bottom, area.bottom);
    EXPECT_GE(ink.right, area.right - 3); // the text reaches the right edge and is cut there

    // A rectangle partly off the frame draws the part that is on it.
    const auto corner = drawn("弾幕", makeRect(-10, 30, -5, 30));
    EXPECT_GT(corner.pixels, 0);
    EXPECT_EQ(corner.left, 0);
    EXPECT_EQ(corner.top, 0);
}

TEST_F(TextTest, ANewSetFontChangesTheDrawnSize) {
    const Rect area = makeRect(0, 800, 0, 200);
    f.Core.setFont(f.Form, f.tmpFont, 20, vbTrue);
    const int32_t small = drawn("弾", area).height();
    f.Core.setFont(f.Form, f.tmpFont, 40, vbTrue);
    const int32_t large = drawn("弾", area).height();
    EXPECT_GE(small, 18);
    EXPECT_GE(large, small * 18 / 10);
}

TEST_F(TextTest, BoldDrawsHeavierStrokes) {
    const Rect area = makeRect(0, 800, 0, 100);
    f.Core.setFont(f.Form, f.tmpFont, 20);
    const auto regular = drawn("弾幕 Pattern", area);
    f.Core.setFont(f.Form, f.tmpFont, 20, vbTrue);
    const auto bold = drawn("弾幕 Pattern", area);
    EXPECT_GT(bold.coverage, regular.coverage * 12 / 10);
}

TEST_F(TextTest, AFailedSetFontKeepsTheEarlierFontButNotTheEarlierStyle) {
    f.Core.setFont(f.Form, f.tmpFont, 20, vbTrue);
    const auto before = coreFrame();
    // 32767 points is far beyond any face: building the drawer fails after the label changed.
    EXPECT_EQ(errorOf([&] { f.Core.setFont(f.Form, f.tmpFont, 32767, vbFalse, vbTrue); }),
              hrInvalidCall);
    EXPECT_EQ(f.tmpFont.font->size, 32767);
    EXPECT_TRUE(f.tmpFont.font->italic);
    EXPECT_EQ(f.Form.font(), f.tmpFont.font);
    EXPECT_TRUE(coreFrame() == before); // the drawer keeps its own snapshot: 20 points, upright
}

TEST_F(TextTest, DrawTextIsOneDrawOfTheWholeTextInFormatZero) {
    EXPECT_EQ(errorOf([&] { f.Core.drawText("x", 0xFFFFFFFF, makeRect(0, 8, 0, 8)); }),
              errObjectMissing);
    f.Core.setFont(f.Form, f.tmpFont, 20, vbTrue);
    f.Core.getDDD()->startLog();
    f.Core.drawText("a\xe2\x80\xa6", 0x40FF8000, makeRect(0, 800, 0, 100));
    EXPECT_EQ(f.Core.getDDD()->takeLog(),
              (std::vector<d3d::CallRecord>{{d3d::Call::DrawText, 0, 0x40FF8000}}));
    f.Core.getDDD()->failCalls(d3d::Call::DrawText, hrDeviceLost);
    EXPECT_EQ(errorOf([&] { f.Core.drawText("x", 0xFFFFFFFF, makeRect(0, 8, 0, 8)); }),
              hrDeviceLost);
}
