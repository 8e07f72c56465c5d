/*
 * Runs the 3D set-up of a Field on a device and checks both what it leaves there and how far it
 * gets. One test leaves the camera unset and expects the set-up to break off between the view and
 * the projection; the other supplies a camera and a light that is switched on, and runs it twice.
 * The call log shows which steps were reached.
 */
#include "app/field.hpp"
#include "support/doubles.hpp"

#include <gtest/gtest.h>

using namespace kelpa;
using namespace kelpa::testing;

namespace {

struct Field3DTest : ::testing::Test {
    RecordingMessageBox box;
    std::unique_ptr<Field> field = std::make_unique<Field>();
    Field& f = *field;
    d3d::Device& dev() { return *f.Core.getDDD(); }
    void SetUp() override {
        f.Core.AutoDxInit(f.Form, kClientWidth, kClientHeight, vbFalse, vbTrue);
    }
};

} // namespace

TEST_F(Field3DTest, AsStartUpLeavesItStopsAtTheCamera) {
    dev().startLog();
    EXPECT_EQ(errorOf([&] { f.Set_3D(); }), errDivisionByZero);
    const auto log = dev().takeLog();
    // True is -1 as a number, so a render state switched on this way reads back with all 32 bits
    // set.
    EXPECT_EQ(dev().GetRenderState(d3d::RS_SPECULARENABLE), 0xFFFFFFFFu);
    EXPECT_EQ(dev().GetRenderState(d3d::RS_ALPHABLENDENABLE), 0xFFFFFFFFu);
    EXPECT_EQ(dev().GetRenderState(d3d::RS_ALPHAFUNC), d3d::CMP_ALWAYS);
    EXPECT_EQ(dev().GetRenderState(d3d::RS_AMBIENT), 0xFF1E1E1Eu);
    EXPECT_EQ(f.ViewPort, (d3d::Viewport{0, 0, 800, 600, 0, 1}));
    // The view was set from three zero vectors; no projection, no light.
    int views = 0, projections = 0, lights = 0;
    for (const auto& r : log) {
        views += r.call == d3d::Call::SetTransform && r.a == d3d::TS_VIEW;
        projections += r.call == d3d::Call::SetTransform && r.a == d3d::TS_PROJECTION;
        lights += r.call == d3d::Call::LightEnable || r.call == d3d::Call::SetLight;
    }
    EXPECT_EQ(views, 1);
    EXPECT_EQ(projections, 0);
    EXPECT_EQ(lights, 0);
}

TEST_F(Field3DTest, WithCameraAndLightEveryStepRunsAgainOnASecondCall) {
    // A width of 800 gets past the division that stops the other test.
    f.Camera.setVision({0, 0, -10}, {0, 0, 0}, {0, 1, 0}, 1, 800, 600, 1, 100);
    auto light = std::make_shared<V_Light>();
    light->setDirectionalLight({0, 0, 1}, {1, 1, 1, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}, 0, 0, 0);
    light->setSwitch(vbTrue);
    f.Lights[0] = light;
    f.Core.SceneBegin();
    f.Set_3D();
    f.Set_3D();
    // Set_3D does not reset the count, so two calls within one scene add up and the second fills a
    // new index.
    EXPECT_EQ(f.Core.getNumDrawLight(), 2); // the light took index 0, then 1
    EXPECT_EQ(dev().state().lights.at(1).Type, d3d::LIGHT_DIRECTIONAL);
    EXPECT_EQ(f.ViewPort, dev().GetViewport());
    EXPECT_NE(dev().GetTransform(d3d::TS_PROJECTION), d3d::Matrix{});
}
