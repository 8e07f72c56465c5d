#include "app/field.hpp"
#include "support/bmp_writer.hpp"
#include "support/core_fixture.hpp"
#include "support/doubles.hpp"
#include <kelpa/scene/v_tex.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

using namespace kelpa;
using namespace kelpa::testing;

namespace {

bool samePixels(const d3d::Surface& a, const d3d::Surface& b) {
    const auto x = a.words(), y = b.words();
    return std::equal(x.begin(), x.end(), y.begin(), y.end());
}

// A 16x16 texture: the top-left 8x8 a grey ramp with one black (keyed) texel at (0, 0) and
// one of red 1 at (1, 0); the rest black.
uint32_t texel(int x, int y) {
    if (x >= 8 || y >= 8) return 0;
    if (x == 0 && y == 0) return 0;
    if (x == 1 && y == 0) return 0x010000;
    const uint32_t v = 40 + x * 20 + y * 3;
    return v << 16 | v << 8 | v;
}

struct SpriteTest : ::testing::Test {
    RecordingMessageBox box;
    CoreFixture core{64, 48};
    TempDir dir;
    V_Tex tex;
    void SetUp() override {
        writeFile(dir.file("t.bmp"), bmpBytes(16, 16, texel));
        tex.setTex(core.tarn, dir.file("t.bmp"));
        core.tarn.setSprite();
    }
    d3d::Surface frame(const std::function<void()>& draw, Color clear = 0) {
        core.tarn.DisplayClear(clear);
        core.tarn.SpriteBegin();
        draw();
        core.tarn.SpriteEnd();
        return core.device().backBuffer();
    }
};

// Every vector route this machine runs: natively where the processor has it, and as built
// against SIMDe, which runs anywhere.
struct Route {
    d3d::VectorRoute route;
    bool emulated;
    std::string name;
};
std::vector<Route> everyRoute() {
    std::vector<Route> out;
    for (d3d::VectorRoute r : d3d::kVectorRoutes) {
        if (d3d::routeAvailable(r)) out.push_back({r, false, d3d::routeName(r)});
        if (d3d::routeEmulated(r))
            out.push_back({r, true, std::string(d3d::routeName(r)) + " emulated"});
    }
    return out;
}

} // namespace

TEST_F(SpriteTest, TintedTexelBlendsOverBlack) {
    const auto img = frame([&] {
        core.tarn.drawSprBsc(tex, makeVec2(10, 10), makeRect(0, 8, 0, 8),
                             colorArgb(192, 255, 0, 0));
    });
    // Texel (3, 2): grey 106. Red 106 * 192/255 = 79.8; green and blue 0.
    EXPECT_NEAR(static_cast<int>((img.at(13, 12) >> 16) & 0xFF), 80, 1);
    EXPECT_EQ(img.at(13, 12) & 0xFFFF, 0u);
    EXPECT_EQ(img.at(10, 10) & 0xFFFFFF, 0u); // keyed texel
    EXPECT_EQ(img.at(9, 10) & 0xFFFFFF, 0u);  // outside
}

TEST_F(SpriteTest, KeyedTexelsLeaveTheFrameAndRedOneStaysOpaque) {
    const auto img = frame([&] { core.tarn.drawSprBsc(tex, makeVec2(0, 0), makeRect(0, 8, 0, 8)); },
                           colorXrgb(50, 60, 70));
    EXPECT_EQ(img.at(0, 0) & 0xFFFFFF, 0x323C46u);
    EXPECT_EQ(img.at(1, 0) & 0xFFFFFF, 0x010000u); // opaque: replaces the background
}

TEST_F(SpriteTest, PlacementFollowsPixelCentresAndTopLeftRule) {
    // Left edge at 10.5 covers columns 11..18; at 10 covers 10..17. Column 11 shows texel 0 in
    // the first case and texel 1 in the second.
    const auto a =
        frame([&] { core.tarn.drawSprBsc(tex, makeVec2(10.5f, 20.25f), makeRect(2, 8, 2, 8)); });
    EXPECT_EQ(a.at(10, 21) & 0xFFFFFF, 0u);
    EXPECT_EQ(a.at(11, 21), 0xFF000000u | texel(2, 2));
    EXPECT_EQ(a.at(16, 26), 0xFF000000u | texel(7, 7));
    EXPECT_EQ(a.at(17, 21) & 0xFFFFFF, 0u);
    EXPECT_EQ(a.at(11, 20) & 0xFFFFFF, 0u);
    const auto b =
        frame([&] { core.tarn.drawSprBsc(tex, makeVec2(10, 20), makeRect(2, 8, 2, 8)); });
    EXPECT_EQ(b.at(10, 20), 0xFF000000u | texel(2, 2));
    EXPECT_EQ(b.at(15, 25), 0xFF000000u | texel(7, 7));
    EXPECT_EQ(b.at(16, 20) & 0xFFFFFF, 0u);
}

// The first column drawn is the first pixel centre at or after the left edge, on both sides of
// zero and next to whole numbers; rows likewise.
TEST_F(SpriteTest, FirstColumnAndRowAreTheCeilingOfTheEdges) {
    const struct {
        float edge;
        int first;
    } cases[] = {{10.0f, 10}, {10.0001f, 11}, {10.9999f, 11}, {0.0f, 0},     {-0.0f, 0},
                 {0.25f, 1},  {-0.25f, 0},    {-1.0f, -1},    {-1.5f, -1},   {-2.9999f, -2},
                 {33.5f, 34}, {-7.0001f, -7}, {-7.9999f, -7}, {-6.9999f, -6}};
    for (const auto& c : cases) {
        // Texel column 7 lands on column first + 7, and nothing right of it; rows likewise.
        const auto across =
            frame([&] { core.tarn.drawSprBsc(tex, makeVec2(c.edge, 20), makeRect(0, 8, 0, 8)); });
        EXPECT_EQ(across.at(c.first + 7, 23), 0xFF000000u | texel(7, 3)) << c.edge;
        EXPECT_EQ(across.at(c.first + 8, 23) & 0xFFFFFF, 0u) << c.edge;
        const auto down =
            frame([&] { core.tarn.drawSprBsc(tex, makeVec2(20, c.edge), makeRect(0, 8, 0, 8)); });
        EXPECT_EQ(down.at(23, c.first + 7), 0xFF000000u | texel(3, 7)) << c.edge;
        EXPECT_EQ(down.at(23, c.first + 8) & 0xFFFFFF, 0u) << c.edge;
    }
}

TEST_F(SpriteTest, SpritesHalfOutsideAreClipped) {
    // Guard rows around the frame would catch a write out of bounds; the sanitizer build too.
    for (Vec2 p : {Vec2{-7.75f, 10}, Vec2{60, 10}, Vec2{10, -5}, Vec2{10, 44.5f}, Vec2{-100, -100},
                   Vec2{1e9f, 1e9f}, Vec2{-1e9f, 5}, Vec2{3e38f, -3e38f}, Vec2{std::nanf(""), 4}}) {
        const auto img = frame([&] { core.tarn.drawSprBsc(tex, p, makeRect(0, 8, 0, 8)); });
        ASSERT_EQ(img.count(), 64u * 48u);
        if (p.x == -7.75f) {
            EXPECT_EQ(img.at(0, 13), 0xFF000000u | texel(7, 3)); // only the rightmost column shows
            EXPECT_EQ(img.at(1, 13) & 0xFFFFFF, 0u);
        }
        if (p.x == 60) {
            EXPECT_EQ(img.at(63, 13), 0xFF000000u | texel(3, 3));
        }
        if (p.y == -5) {
            EXPECT_EQ(img.at(13, 0), 0xFF000000u | texel(3, 5));
        }
    }
}

// The fast path, on every vector route the processor has, and the general one must give the
// same pixels for unscaled sprites.
TEST_F(SpriteTest, FastPathMatchesItsGeneralTwin) {
    const Vec2 places[] = {
        {0, 0}, {10.5f, 3.25f}, {-3.75f, -2.5f}, {58.1f, 42.9f}, {20.999f, 7.001f}};
    const Color colors[] = {0xFFFFFFFF, colorArgb(192, 255, 0, 0), colorArgb(1, 9, 200, 33),
                            colorArgb(128, 255, 255, 255)};
    d3d::Device& dev = core.device();
    std::set<d3d::VectorRoute> routes; // each route once, native or emulated
    for (const Route& route : everyRoute()) {
        ASSERT_TRUE(dev.setVectorRoute(route.route, route.emulated)) << route.name;
        routes.insert(route.route);
        for (const Vec2& p : places)
            for (Color c : colors) {
                // Widths 1 to 16: whole vectors of every route, and every remainder.
                auto draw = [&] {
                    core.tarn.drawSprBsc(tex, p, makeRect(0, 8, 0, 8), c);
                    core.tarn.drawSprBsc(tex, makeVec2(p.x + 3, p.y + 2), makeRect(1, 7, 0, 5), c);
                    core.tarn.drawSprBsc(tex, makeVec2(p.x - 2, p.y + 1), makeRect(2, 6, 1, 8), c);
                    core.tarn.drawSprBsc(tex, makeVec2(p.x + 1, p.y - 3), makeRect(0, 12, 3, 16),
                                         c);
                    core.tarn.drawSprBsc(tex, makeVec2(p.x + 5, p.y + 5), makeRect(3, 6, 2, 7), c);
                    for (int w = 1; w <= 16; ++w)
                        core.tarn.drawSprBsc(tex, makeVec2(p.x + w, p.y + 2.5f * w),
                                             makeRect(0, w, 1, 10), c);
                };
                dev.forceGeneralSprites = false;
                const auto fast = frame(draw, colorXrgb(30, 90, 150));
                dev.forceGeneralSprites = true;
                const auto slow = frame(draw, colorXrgb(30, 90, 150));
                ASSERT_TRUE(samePixels(fast, slow))
                    << route.name << " " << p.x << "," << p.y << " colour " << std::hex << c;
            }
    }
    // Every x86 route at least as built against SIMDe; in the browser SIMD128 and scalar.
    EXPECT_GE(routes.size(), d3d::routeEmulated(d3d::VectorRoute::avx512) ? 4u : 2u);
    dev.forceGeneralSprites = false;
    dev.setVectorRoute(d3d::defaultVectorRoute());
}

// A sprite of the source at hand wholly inside the viewport is recorded without clipping. At
// the ends of those places and just past them, in a viewport away from the frame's corner and
// after it moves in mid-pass, the pixels and the counts are the general path's.
TEST_F(SpriteTest, PlacesAtTheEndsOfTheUnclippedOnesMatchTheGeneralTwin) {
    d3d::Device& dev = core.device();
    const d3d::Viewport first{5, 3, 50, 40, 0, 1}, second{0, 10, 64, 20, 0, 1};
    // Unclipped, an 8x8 sprite's left edge x has 4 < x <= 47 in the first viewport.
    const float near[] = {4.0f,  std::nextafter(4.0f, 5.0f),
                          4.5f,  20.0f,
                          47.0f, std::nextafter(47.0f, 48.0f),
                          47.5f, -1.0f,
                          57.0f, 1e30f};
    auto draw = [&] {
        dev.SetViewport(first);
        for (float x : near)
            for (float y : {2.0f, 2.25f, 30.0f, 35.0f, 35.5f}) {
                core.tarn.drawSprBsc(tex, makeVec2(x, y), makeRect(0, 8, 0, 8),
                                     colorArgb(160, 250, 120, 40));
                core.tarn.drawSprBsc(tex, makeVec2(y, x), makeRect(0, 8, 0, 8),
                                     colorArgb(200, 30, 220, 90));
            }
        // The same source again in another viewport: its unclipped places are that one's.
        dev.SetViewport(second);
        for (float y : {9.0f, 9.5f, 22.0f, 22.5f})
            core.tarn.drawSprBsc(tex, makeVec2(30, y), makeRect(0, 8, 0, 8));
        // Taller than a band: always the clipped way.
        core.tarn.drawSprBsc(tex, makeVec2(40, 12), makeRect(0, 8, 0, 16));
        dev.SetViewport({0, 0, 64, 48, 0, 1});
    };
    dev.stats = {};
    dev.forceGeneralSprites = false;
    const auto fast = frame(draw, colorXrgb(30, 90, 150));
    const d3d::DeviceStats fastStats = dev.stats;
    dev.stats = {};
    dev.forceGeneralSprites = true;
    const auto slow = frame(draw, colorXrgb(30, 90, 150));
    dev.forceGeneralSprites = false;
    EXPECT_TRUE(samePixels(fast, slow));
    EXPECT_EQ(fastStats.sprites, dev.stats.sprites);
    EXPECT_EQ(fastStats.spritePixels, dev.stats.spritePixels);
}

// Batches over several bands and beyond the batch limit: sprites across band edges and taller
// than a band, two textures and several rectangles in turn, and runs of the same source, on
// every route, against the general path.
TEST(SpriteBatch, BandsAndSourcesMatchTheGeneralTwin) {
    RecordingMessageBox box;
    CoreFixture core{96, 200}; // bands of 64 rows: four, the last one short
    TempDir dir;
    writeFile(dir.file("t.bmp"), bmpBytes(16, 16, texel));
    writeFile(dir.file("tall.bmp"), bmpBytes(8, 150, [](int x, int y) -> uint32_t {
                  return (x + y) % 7 == 0 ? 0 : 0x203040u + uint32_t(x * 0x1F0000 + y * 0x0101);
              }));
    V_Tex small, tall;
    small.setTex(core.tarn, dir.file("t.bmp"));
    tall.setTex(core.tarn, dir.file("tall.bmp"));
    core.tarn.setSprite();
    d3d::Device& dev = core.device();
    auto frame = [&](const std::function<void()>& draw) {
        core.tarn.DisplayClear(colorXrgb(30, 90, 150));
        core.tarn.SpriteBegin();
        draw();
        core.tarn.SpriteEnd();
        return dev.backBuffer();
    };
    auto compare = [&](const char* what, const std::function<void()>& draw) {
        dev.forceGeneralSprites = false;
        // Nothing of the frame before stays. Read, so that the clear lands: the frame's own
        // clear would otherwise replace it unwritten.
        core.tarn.DisplayClear(colorXrgb(200, 0, 0));
        dev.backBuffer();
        const d3d::Surface fast = frame(draw);
        dev.forceGeneralSprites = true;
        const d3d::Surface slow = frame(draw);
        dev.forceGeneralSprites = false;
        return ::testing::AssertionResult(samePixels(fast, slow))
               << what << " on " << d3d::routeName(dev.vectorRoute())
               << (dev.vectorRouteEmulated() ? " emulated" : "");
    };
    uint32_t seed = 7;
    auto next = [&](uint32_t n) {
        return ((seed = seed * 1664525u + 1013904223u) >> 8 & 0xFFFF) % n;
    };
    auto mixed = [&] {
        seed = 7;
        for (int i = 0; i < 300; ++i) {
            const float x = float(next(1100)) / 10.0f - 8, y = float(next(2200)) / 10.0f - 10;
            const Color c = colorArgb(uint8_t(1 + next(255)), uint8_t(next(256)),
                                      uint8_t(next(256)), uint8_t(next(256)));
            switch (next(5)) {
            case 0: // the same source several times in a row, then the same rectangle of the
                    // other texture
                for (int k = 0; k < 4; ++k)
                    core.tarn.drawSprBsc(k == 3 ? tall : small, makeVec2(x + k, y + 2 * k),
                                         makeRect(0, 8, 0, 8), c);
                break;
            case 1: // taller than a band: over three or four of them
                core.tarn.drawSprBsc(tall, makeVec2(x, y - 40), makeRect(0, 8, 0, 150), c);
                break;
            case 2:
                core.tarn.drawSprBsc(tall, makeVec2(x, y), makeRect(1, 6, 60, 70), c);
                break;
            case 3: // a band edge through the middle
                core.tarn.drawSprBsc(small, makeVec2(x, 60.5f + float(next(3))),
                                     makeRect(2, 7, 0, 8), c);
                break;
            default:
                core.tarn.drawSprBsc(small, makeVec2(x, y), makeRect(0, 1 + int(next(16)), 0, 9),
                                     c);
            }
        }
    };
    for (const Route& route : everyRoute()) {
        ASSERT_TRUE(dev.setVectorRoute(route.route, route.emulated)) << route.name;
        EXPECT_TRUE(compare("mixed sources", mixed));
    }
    dev.setVectorRoute(d3d::defaultVectorRoute());
    // More sprites than one batch holds: it is drawn when full and the rest follow in order.
    EXPECT_TRUE(compare("past the batch limit", [&] {
        for (int i = 0; i < 20000; ++i)
            core.tarn.drawSprBsc(small, makeVec2(float(i % 97) - 1, float(i % 203) - 2),
                                 makeRect(2 + i % 3, 5, 2, 4), colorArgb(uint8_t(i), 200, 100, 50));
    }));
}

TEST_F(SpriteTest, RotatedScaledSpriteCoversWhatItsTransformSays) {
    Vec2 place{30, 20}, center{4, 4};
    const Vec2 scaling{2, 1.5f};
    const auto img = frame([&] {
        core.tarn.drawSprAdv(tex, place, makeRect(0, 8, 0, 8), center, scaling, 30, 0xFFFFFFFF);
    });
    // Invert the transform for each pixel centre and compare with what was drawn.
    const double a = degToRad(-30.0f), c = std::cos(a), s = std::sin(a);
    int checked = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            const double dx = x - center.x - place.x, dy = y - center.y - place.y;
            const double px = (dx * c + dy * s + center.x) / scaling.x;
            const double py = (-dx * s + dy * c + center.y) / scaling.y;
            if (std::fabs(px - std::round(px)) < 1e-3 || std::fabs(py - std::round(py)) < 1e-3)
                continue;
            const bool inside = px > 0 && px < 8 && py > 0 && py < 8;
            const uint32_t want = inside ? texel(int(px), int(py)) : 0;
            ASSERT_EQ(img.at(x, y) & 0xFFFFFF, want) << x << "," << y;
            ++checked;
        }
    EXPECT_GT(checked, 2000);
}

TEST_F(SpriteTest, AdjustmentsAreWrittenBackToTheCaller) {
    core.device().startLog();
    Vec2 place{100, 100}, center{16, 8};
    frame([&] { core.tarn.drawSprAdv(tex, place, makeRect(0, 32, 0, 16), center, {2, 0.5f}, 90); });
    EXPECT_EQ(place, (Vec2{84, 104}));
    EXPECT_EQ(center, (Vec2{32, 4}));

    Vec2 place2{100, 100}, center2{16, 8};
    frame([&] {
        core.tarn.drawSprAbs(tex, place2, makeRect(0, 32, 0, 16), center2, {2, 0.5f}, 90);
    });
    EXPECT_EQ(place2, (Vec2{100, 100}));
    EXPECT_EQ(center2, (Vec2{32, 4}));

    Vec2 place3{5, 6}, center3{1, 2};
    frame([&] { core.tarn.drawSprAdv(tex, place3, makeRect(0, 8, 0, 8), center3, {1, 1}); });
    EXPECT_EQ(place3, (Vec2{5, 6}));
    EXPECT_EQ(center3, (Vec2{1, 2}));

    Vec2 place4{5, 6}, center4{0, 0};
    frame([&] { core.tarn.drawSprAdv(tex, place4, makeRect(8, 0, 0, 8), center4, {2, 1}); });
    EXPECT_EQ(place4.x, 9.0f); // negative width moves the other way
    EXPECT_EQ(errorOf([&] {
                  Vec2 p{0, 0}, c{0, 0};
                  core.tarn.drawSprAdv(tex, p, Rect{-2147483647 - 1, 0, 1, 1}, c, {1, 1});
              }),
              errOverflow);
}

TEST_F(SpriteTest, LaterSlotDrawsOnTop) {
    auto field = std::make_unique<Field>();
    Field& f = *field;
    f.Core.AutoDxInit(f.Form, 64, 48, vbFalse, vbTrue);
    f.Core.setSprite();
    writeFile(dir.file("w.bmp"), bmpBytes(8, 8, [](int, int) { return 0xFFFFFFu; }));
    f.MisTex.setTex(f.Core, dir.file("w.bmp"));
    f.Order_Mis(6, 20, 20, 0, 0, 255, 0, 0);
    f.Order_Mis(11, 20, 20, 0, 0, 0, 0, 255);
    f.Order_Mis(10000, 40, 30, 0, 0, 0, 255, 0);
    f.Core.DisplayClear(0);
    f.Core.SpriteBegin();
    f.Draw_Mis();
    f.Core.SpriteEnd();
    const d3d::Surface& img = f.Core.getDDD()->backBuffer();
    // Blue 192 over (red 192 over black).
    const uint32_t p = img.at(23, 23);
    EXPECT_NEAR(int(p & 0xFF), 192, 1);
    EXPECT_NEAR(int((p >> 16) & 0xFF), 48, 1);
    EXPECT_NEAR(int((img.at(43, 33) >> 8) & 0xFF), 192, 1);
    EXPECT_EQ(f.Core.getDDD()->stats.sprites, 3u);
}

TEST_F(SpriteTest, DrawOutsideThePassOrFailingDrawTravelsUp) {
    EXPECT_EQ(errorOf([&] {
                  core.tarn.drawSprBsc(tex, {0, 0}, makeRect(0, 8, 0, 8));
              }),
              hrInvalidCall);
    core.device().failCalls(d3d::Call::SpriteDraw, hrDeviceLost);
    core.tarn.SpriteBegin();
    EXPECT_EQ(errorOf([&] {
                  core.tarn.drawSprBsc(tex, {0, 0}, makeRect(0, 8, 0, 8));
              }),
              hrDeviceLost);
}

// The sprite pass keeps settings of its own: whatever stage 0, blending and fog say, a sprite
// is texel times colour blended by its alpha, and the device's states stay as they were.
TEST_F(SpriteTest, OwnSettingsWhateverTheDeviceHolds) {
    auto draw = [&] {
        core.tarn.drawSprBsc(tex, makeVec2(5, 5), makeRect(0, 8, 0, 8),
                             colorArgb(192, 200, 100, 50));
    };
    const d3d::Surface plain = frame(draw, colorXrgb(20, 40, 60));
    d3d::Device& d = core.device();
    d.SetTextureStageState(0, d3d::TSS_COLOROP, d3d::TOP_SELECTARG1);
    d.SetTextureStageState(0, d3d::TSS_COLORARG1, d3d::TA_DIFFUSE);
    d.SetTextureStageState(0, d3d::TSS_ALPHAOP, d3d::TOP_SELECTARG1);
    d.SetTextureStageState(0, d3d::TSS_ALPHAARG1, d3d::TA_DIFFUSE);
    core.tarn.canAlpha(vbFalse, 255, d3d::CMP_NEVER);
    core.tarn.setFog(vbTrue, "Linear", 255, 0, 255);
    const d3d::DeviceState before = d.state();
    const d3d::Surface withStates = frame(draw, colorXrgb(20, 40, 60));
    EXPECT_TRUE(samePixels(plain, withStates));
    EXPECT_EQ(d.state().renderStates, before.renderStates);
    EXPECT_EQ(d.state().stageStates, before.stageStates);
}
