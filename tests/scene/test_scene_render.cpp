// Whole scenes through the graphics core, checked on the back buffer.
#include "scene/scene_support.hpp"
#include <kelpa/scene/v_light.hpp>
#include <kelpa/scene/v_mat.hpp>
#include <kelpa/scene/v_mesh.hpp>
#include <kelpa/scene/v_std.hpp>

#include <gtest/gtest.h>

using namespace kelpa;
using namespace kelpa::testing;

namespace {

struct RenderTest : ::testing::Test, SceneFixture {
    V_Std camera;
    std::shared_ptr<V_Mat> white = std::make_shared<V_Mat>();
    RenderTest() {
        camera.setVision({0, 0, -5}, {0, 0, 0}, {0, 1, 0}, 1, 64, 64, 1, 100);
        camera.SetCamera(tarn);
        white->setMaterial({1, 1, 1, 1}, {1, 1, 1, 1}, {}, {});
        tarn.DisplayClear(0);
        tarn.SceneBegin();
    }
    uint32_t red(int x, int y) { return core.pixel(x, y) >> 16; }
};

} // namespace

TEST_F(RenderTest, CubeShowsItsLitFaceBrighterAndNoBackFaces) {
    auto sun = std::make_shared<V_Light>();
    sun->setDirectionalLight({1, 0, 1}, {1, 1, 1, 1}, {}, {}, 0, 0, 0);
    sun->setSwitch(vbTrue);
    tarn.drawLight({sun});
    tarn.setAmbient(30, 30, 30);
    V_Mesh cube;
    cube.mesh = cubeMesh();
    // Turned 45° about y, the cube shows its -z face on the left, facing the light, and its
    // +x face on the right, edge-on to it.
    for (uint32_t zenable : {d3d::ZB_TRUE, d3d::ZB_FALSE}) {
        tarn.DisplayClear(0);
        dev.SetRenderState(d3d::RS_ZENABLE, zenable);
        cube.DrawMesh(tarn, white, {0, 0, 0}, {1, 1, 1}, {0, 45, 0});
        EXPECT_EQ(red(24, 32), 255u) << zenable;
        EXPECT_NEAR(int(red(40, 32)), 30, 1) << zenable; // ambient only
        EXPECT_EQ(red(4, 32), 0u);
    }
    // Without depth testing, a back face drawn after the front ones would have darkened
    // the left face: they were culled.
}

TEST_F(RenderTest, SpotLightLightsTheMiddleOfAPlaneAndNotItsEdge) {
    auto lamp = std::make_shared<V_Light>();
    lamp->setSpotLight({0, 0, -2}, {0, 0, 1}, 100, {1, 1, 1, 1}, {}, {}, 1, 40, 20, 1, 0, 0);
    lamp->setSwitch(vbTrue);
    tarn.drawLight({lamp});
    V_Mesh plane;
    plane.mesh = planeMesh(4, 16);
    plane.DrawMesh(tarn, white, {0, 0, 0}, {1, 1, 1}, {0, 0, 0});
    EXPECT_GE(red(32, 32), 240u);
    EXPECT_EQ(red(2, 32), 0u);
    EXPECT_EQ(red(32, 2), 0u);
    EXPECT_GT(red(32, 32), red(36, 32));
}

TEST_F(RenderTest, LinearFogShadesAFarObjectTowardsTheFogColour) {
    auto glow = std::make_shared<V_Mat>();
    glow->setMaterial({}, {}, {}, {1, 1, 1, 1}); // emissive white, whatever the lights
    tarn.setFog(vbTrue, "Linear", 255, 0, 0, 10, 50);
    V_Mesh quad;
    quad.mesh = planeMesh(1, 1);
    quad.DrawMesh(tarn, glow, {-2, 0, 0}, {0.5f, 0.5f, 0.5f}, {}); // depth 5: before the fog
    quad.DrawMesh(tarn, glow, {0, 0, 40}, {10, 10, 10}, {});       // depth 45: 1/8 clear
    EXPECT_EQ(core.pixel(9, 32), 0xFFFFFFu);
    const uint32_t far = core.pixel(32, 32);
    EXPECT_EQ(far >> 16, 0xFFu);
    EXPECT_NEAR(int((far >> 8) & 0xFF), 32, 1);
    EXPECT_NEAR(int(far & 0xFF), 32, 1);
}

TEST_F(RenderTest, TranslucentMeshesBlendFarthestFirst) {
    tarn.canAlpha(vbTrue, 0, 8);
    dev.SetTextureStageState(0, d3d::TSS_ALPHAARG1, d3d::TA_DIFFUSE);
    auto blue = std::make_shared<V_Mat>(), redMat = std::make_shared<V_Mat>();
    blue->setMaterial({0, 0, 0, 0.4f}, {}, {}, {0, 0, 1, 1});
    redMat->setMaterial({0, 0, 0, 0.4f}, {}, {}, {1, 0, 0, 1});
    V_Mesh quad;
    quad.mesh = planeMesh(1, 1);
    // Queued nearest first; drawn red (far) first, then blue over it.
    quad.DrawMesh(tarn, blue, {0, 0, 0}, {1, 1, 1}, {}, vbTrue);
    quad.DrawMesh(tarn, redMat, {0, 0, 10}, {3, 3, 3}, {}, vbTrue);
    EXPECT_EQ(core.pixel(32, 32), 0u); // nothing yet
    tarn.drawAlphaProcessing(camera.getPosition());
    // Alpha 102: red 102 over black, then blue 102 over that: (61, 0, 102). The other order
    // would give (102, 0, 61).
    const uint32_t c = core.pixel(32, 32);
    EXPECT_NEAR(int(c >> 16), 61, 1);
    EXPECT_EQ((c >> 8) & 0xFF, 0u);
    EXPECT_NEAR(int(c & 0xFF), 102, 1);
}
