/*
 * Checks which render states the core's calls send to the device, in what order and with which
 * values. Each test passes a call on core.tarn through run, which returns the device records made
 * meanwhile, and compares them whole or in part with records built by rs. Where only the outcome
 * matters, the state is read back with GetRenderState instead. The device keeps its states between
 * runs within a test, so a later check can rest on what an earlier run left.
 */
#include "support/core_fixture.hpp"
#include "support/doubles.hpp"

#include <gtest/gtest.h>

using namespace kelpa;
using namespace kelpa::testing;
using d3d::Call;
using d3d::CallRecord;

namespace {

CallRecord rs(uint32_t state, uint32_t value) {
    return {Call::SetRenderState, state, value};
}

struct RenderStateTest : ::testing::Test {
    RecordingMessageBox box;
    CoreFixture core{32, 32};
    // The log starts just before f and is taken just after, so fixture set-up never shows in it.
    // An exception leaving f would skip takeLog, so a call expected to fail has to be caught
    // inside f.
    std::vector<CallRecord> run(const std::function<void()>& f) {
        core.device().startLog();
        f();
        return core.device().takeLog();
    }
};

} // namespace

TEST_F(RenderStateTest, Set3DSystemAlwaysSwitchesCullingAndDepthOn) {
    // All three flags are false, yet culling, depth writing and depth testing are still sent as
    // on; only shading, fill and lighting follow the arguments.
    const auto log = run([&] { core.tarn.set3DSystem(vbFalse, vbFalse, vbFalse); });
    const std::vector<CallRecord> want = {rs(d3d::RS_SHADEMODE, d3d::SHADE_FLAT),
                                          rs(d3d::RS_FILLMODE, d3d::FILL_WIREFRAME),
                                          {Call::SetTransform, d3d::TS_WORLD, 0},
                                          rs(d3d::RS_CULLMODE, d3d::CULL_CCW),
                                          rs(d3d::RS_ZWRITEENABLE, 0xFFFFFFFF),
                                          rs(d3d::RS_ZENABLE, d3d::ZB_TRUE),
                                          rs(d3d::RS_LIGHTING, 0)};
    EXPECT_EQ(log, want);
    const auto on = run([&] { core.tarn.set3DSystem(vbTrue, vbTrue, vbTrue); });
    EXPECT_EQ(on.front(), rs(d3d::RS_SHADEMODE, d3d::SHADE_GOURAUD));
    // vbTrue arrives as all bits set, not as 1, because the flag's value is passed on unchanged.
    EXPECT_EQ(on.back(), rs(d3d::RS_LIGHTING, 0xFFFFFFFF));
    EXPECT_EQ(core.device().GetRenderState(d3d::RS_FILLMODE), d3d::FILL_SOLID);
}

TEST_F(RenderStateTest, CanAlphaSendsAllSixWhateverTheMode) {
    // The reference 77 and function 3 go out even with alpha off, and the blend factors are the
    // same fixed pair.
    const auto off = run([&] { core.tarn.canAlpha(vbFalse, 77, 3); });
    const std::vector<CallRecord> wantOff = {rs(d3d::RS_ALPHATESTENABLE, 0),
                                             rs(d3d::RS_ALPHABLENDENABLE, 0),
                                             rs(d3d::RS_ALPHAREF, 77),
                                             rs(d3d::RS_ALPHAFUNC, 3),
                                             rs(d3d::RS_SRCBLEND, d3d::BLEND_SRCALPHA),
                                             rs(d3d::RS_DESTBLEND, d3d::BLEND_INVSRCALPHA)};
    EXPECT_EQ(off, wantOff);
    run([&] { core.tarn.canAlpha(vbTrue, 128, 5); });
    EXPECT_EQ(core.device().GetRenderState(d3d::RS_ALPHATESTENABLE), 0xFFFFFFFFu);
    EXPECT_EQ(core.device().GetRenderState(d3d::RS_ALPHAFUNC), d3d::CMP_GREATER);
    EXPECT_EQ(run([&] { core.tarn.canSpecular(vbTrue); }),
              (std::vector<CallRecord>{rs(d3d::RS_SPECULARENABLE, 0xFFFFFFFF)}));
}

TEST_F(RenderStateTest, AmbientAndFtoDW) {
    run([&] { core.tarn.setAmbient(30, 30, 30); });
    // 30 is 0x1E, so the colour sent is 0xFF1E1E1E with full alpha, which reads as -14803426 when
    // signed.
    EXPECT_EQ(static_cast<int32_t>(core.device().GetRenderState(d3d::RS_AMBIENT)), -14803426);
    EXPECT_EQ(Tarn::FtoDW(1.0f), 1065353216);
    EXPECT_EQ(Tarn::FtoDW(0.0f), 0);
    // FtoDW keeps the bit pattern rather than converting the number: -0.0f has only the sign bit
    // set, the lowest int32_t. It is written as a subtraction because 2147483648 does not fit an
    // int literal.
    EXPECT_EQ(Tarn::FtoDW(-0.0f), -2147483647 - 1);
}

// The ambient light in either unit: 0..255 integers, or the 0..1 floats of materials and lights
// as a ColorValue. Floats handed to the integer form do not compile.
template <class... Args> constexpr bool ambientTakes = requires(Tarn& t, Args... a) {
    t.setAmbient(a...);
};
static_assert(ambientTakes<int, int, int> && ambientTakes<i16, i16, i16>);
static_assert(ambientTakes<d3d::ColorValue>);
// A single floating-point argument among integers is enough to be refused; an implicit conversion
// would cut 0.5 down to 0.
static_assert(!ambientTakes<float, float, float> && !ambientTakes<double, int, int> &&
              !ambientTakes<int, int, float>);

TEST_F(RenderStateTest, AmbientFromZeroToOneFloatsIsRoundedToBytes) {
    const struct {
        d3d::ColorValue colour;
        Color sent;
    } cases[] = {
        {{1, 0.5f, 0, 1}, 0xFFFF8000}, // 127.5 rounds to even
        {{30 / 255.0f, 30 / 255.0f, 30 / 255.0f, 0}, 0xFF1E1E1E},
        {{-1, 2, 0.2f, 1}, 0xFF00FF33}, // clamped to 0..1
    };
    // The second case has alpha 0 and still expects 0xFF on top: the colour's own alpha is not
    // sent. In the third, 0.2 * 255 = 51 = 0x33.
    for (const auto& c : cases) {
        run([&] { core.tarn.setAmbient(c.colour); });
        EXPECT_EQ(core.device().GetRenderState(d3d::RS_AMBIENT), c.sent) << std::hex << c.sent;
    }
}

TEST_F(RenderStateTest, FogModesByExactText) {
    // Fog is enabled with 1, unlike the all-ones flags elsewhere. The density travels as float
    // bits: 0.5f is 0x3F000000, or 1056964608.
    const auto exp = run([&] { core.tarn.setFog(vbTrue, "Exp", 255, 255, 255, 0.5f); });
    const std::vector<CallRecord> wantExp = {rs(d3d::RS_FOGENABLE, 1),
                                             rs(d3d::RS_RANGEFOGENABLE, 0),
                                             rs(d3d::RS_FOGCOLOR, 0xFFFFFFFF),
                                             rs(d3d::RS_FOGTABLEMODE, d3d::FOG_NONE),
                                             rs(d3d::RS_FOGVERTEXMODE, d3d::FOG_EXP),
                                             rs(d3d::RS_FOGDENSITY, 1056964608)};
    EXPECT_EQ(exp, wantExp);

    // With the other arguments left out, the mode is linear from 0 to 1.0f (0x3F800000). Start and
    // end take the place of the density, hence seven calls instead of six.
    const auto lin = run([&] { core.tarn.setFog(vbTrue); });
    EXPECT_EQ(lin.size(), 7u);
    EXPECT_EQ(lin[4], rs(d3d::RS_FOGVERTEXMODE, d3d::FOG_LINEAR));
    EXPECT_EQ(lin[5], rs(d3d::RS_FOGSTART, 0));
    EXPECT_EQ(lin[6], rs(d3d::RS_FOGEND, 0x3F800000));

    // Switching fog off sends the one disabling call; mode, colour and density are dropped.
    EXPECT_EQ(run([&] { core.tarn.setFog(vbFalse, "Exp2", 1, 2, 3, 9); }),
              (std::vector<CallRecord>{rs(d3d::RS_FOGENABLE, 0)}));
    EXPECT_TRUE(run([&] { core.tarn.setFog(1); }).empty()); // neither true nor false

    // Lower-case "exp" matches no mode: fog on with the colour, the earlier formula kept.
    run([&] { core.tarn.setFog(vbTrue, "Exp2", 0, 0, 0, 0.25f); });
    const auto lower = run([&] { core.tarn.setFog(vbTrue, "exp", 1, 2, 3); });
    // Two fewer than for "Exp": neither a vertex mode nor a density is sent, so the "Exp2" set
    // just before stays in force.
    EXPECT_EQ(lower.size(), 4u);
    EXPECT_EQ(core.device().GetRenderState(d3d::RS_FOGCOLOR), colorXrgb(1, 2, 3));
    EXPECT_EQ(core.device().GetRenderState(d3d::RS_FOGVERTEXMODE), d3d::FOG_EXP2);
}

TEST_F(RenderStateTest, FailingCallStopsTheSequence) {
    // The second SetRenderState fails, which in canAlpha is the one for ALPHABLENDENABLE. The
    // failing call is logged too, so two records remain, and the reference value 1 that would come
    // third never reaches the device.
    core.device().failCalls(Call::SetRenderState, hrInvalidCall, 2);
    const auto log =
        run([&] { EXPECT_EQ(errorOf([&] { core.tarn.canAlpha(vbTrue, 1, 8); }), hrInvalidCall); });
    EXPECT_EQ(log.size(), 2u);
    EXPECT_EQ(core.device().GetRenderState(d3d::RS_ALPHAREF), 0u);
}
