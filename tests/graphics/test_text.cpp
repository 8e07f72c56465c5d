#include "app/field.hpp"
#include "support/doubles.hpp"
#include "support/ink.hpp"

#include <gtest/gtest.h>

#include <memory>

using namespace kelpa;
using kelpa::testing::errorOf;
using kelpa::testing::inkOf;

namespace {

struct TextTest : ::testing::Test {
    std::unique_ptr<Field> field = std::make_unique<Field>(); // the bullet table is large
    Field& f = *field;
    void SetUp() override { f.Core.AutoDxInit(f.Form, 800, 600, vbFalse, vbTrue); }

    const d3d::Surface& buffer() const { return f.Core.ddd->backBuffer(); }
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
};

} // namespace

TEST_F(TextTest, SetFontStylesTheSharedLabelFontAndHandsItToTheWindow) {
    f.Core.setFont(f.Form, f.tmpFont, 12, vbTrue, vbTrue, vbTrue);
    f.Core.setFont(f.Form, f.tmpFont, 20); // the styles left out are false
    const platform::FontObject& label = *f.tmpFont.font;
    EXPECT_EQ(label.size, 20);
    EXPECT_EQ(label.weight, 400);
    EXPECT_FALSE(label.italic);
    EXPECT_FALSE(label.underline);
    EXPECT_EQ(label.name, "ＭＳ 明朝"); // face and character set stay the template's
    EXPECT_EQ(label.charset, 128);
    EXPECT_EQ(f.Form.font(), f.tmpFont.font); // the same object, not a copy
    ASSERT_TRUE(f.Core.font);
    EXPECT_EQ(f.Core.font->attributes(), label);

    f.Core.setFont(f.Form, f.tmpFont, 20, vbTrue); // as at start-up
    EXPECT_EQ(label.weight, 700);
    EXPECT_EQ(f.Core.font->attributes(), label);
    EXPECT_EQ(f.Core.font->pixelHeight(), 27);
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
    const auto first = f.Core.font;
    const int32_t small = drawn("弾", area).height();
    f.Core.setFont(f.Form, f.tmpFont, 40, vbTrue);
    EXPECT_NE(f.Core.font, first);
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
    const auto before = f.Core.font;
    // 32767 points is far beyond any face: building the drawer fails after the label changed.
    EXPECT_EQ(errorOf([&] { f.Core.setFont(f.Form, f.tmpFont, 32767, vbFalse, vbTrue); }),
              hrInvalidCall);
    EXPECT_EQ(f.Core.font, before);
    EXPECT_EQ(f.tmpFont.font->size, 32767);
    EXPECT_TRUE(f.tmpFont.font->italic);
    EXPECT_EQ(f.Form.font(), f.tmpFont.font);
    EXPECT_EQ(f.Core.font->attributes().size, 20); // the drawer keeps its own snapshot
}

TEST_F(TextTest, DrawTextIsOneDrawOfTheWholeTextInFormatZero) {
    EXPECT_EQ(errorOf([&] { f.Core.drawText("x", 0xFFFFFFFF, makeRect(0, 8, 0, 8)); }),
              errObjectMissing);
    f.Core.setFont(f.Form, f.tmpFont, 20, vbTrue);
    f.Core.ddd->startLog();
    f.Core.drawText("a\xe2\x80\xa6", 0x40FF8000, makeRect(0, 800, 0, 100));
    EXPECT_EQ(f.Core.ddd->takeLog(),
              (std::vector<d3d::CallRecord>{{d3d::Call::DrawText, 0, 0x40FF8000}}));
    f.Core.ddd->failCalls(d3d::Call::DrawText, hrDeviceLost);
    EXPECT_EQ(errorOf([&] { f.Core.drawText("x", 0xFFFFFFFF, makeRect(0, 8, 0, 8)); }),
              hrDeviceLost);
}
