// The camera: view and projection handed to the device, and its failure on a zero width.
#include "scene/scene_support.hpp"
#include <kelpa/platform/utility/d3dx_math.hpp>
#include <kelpa/scene/v_std.hpp>

#include <gtest/gtest.h>

#include <cmath>

using namespace kelpa;
using namespace kelpa::testing;

namespace {

// Filters the device log down to SetTransform entries in call order, so a test can check both
// which transforms were set and which came first.
struct CameraTest : ::testing::Test, SceneFixture {
    std::vector<uint32_t> transformsSet() {
        std::vector<uint32_t> out;
        for (const auto& r : dev.takeLog())
            if (r.call == d3d::Call::SetTransform) out.push_back(r.a);
        return out;
    }
};

} // namespace

TEST_F(CameraTest, NewOrZeroWidthCameraSetsTheViewThenFailsOnTheAspect) {
    V_Std fresh;
    EXPECT_EQ(fresh.getPosition(), (d3d::Vector3{}));
    V_Std narrow;
    // Width 0 under height 600 leaves height over width undefined; the fresh camera reaches the
    // same error without any setVision call.
    narrow.setVision({0, 0, -10}, {0, 0, 0}, {0, 1, 0}, 1, 0, 600, 1, 100);
    for (const V_Std* cam : {&fresh, &narrow}) {
        // Taken before the call, because the failure comes after the view is set and must leave
        // the old projection in place.
        const d3d::Matrix before = dev.GetTransform(d3d::TS_PROJECTION);
        dev.startLog();
        EXPECT_EQ(errorOf([&] { cam->SetCamera(tarn); }), errDivisionByZero);
        EXPECT_EQ(transformsSet(), std::vector<uint32_t>{d3d::TS_VIEW});
        EXPECT_EQ(dev.GetTransform(d3d::TS_PROJECTION), before);
    }
}

TEST_F(CameraTest, VisionLooksAtTheTargetWithHeightOverWidthAspect) {
    V_Std cam;
    cam.setVision({0, 0, -10}, {0, 0, 0}, {0, 1, 0}, 1, 800, 600, 1, 100);
    EXPECT_EQ(cam.getPosition(), (d3d::Vector3{0, 0, -10}));
    dev.startLog();
    cam.SetCamera(tarn);
    EXPECT_EQ(transformsSet(), (std::vector<uint32_t>{d3d::TS_VIEW, d3d::TS_PROJECTION}));
    const d3d::Matrix vp =
        d3d::matrixMultiply(dev.GetTransform(d3d::TS_VIEW), dev.GetTransform(d3d::TS_PROJECTION));
    auto ndc = [&](d3d::Vector3 p) {
        // The transformed point is homogeneous; dividing by w gives device coordinates, where 1 is
        // the edge of the view in x and y.
        float o[4];
        d3d::transformCoord4(p, vp, o);
        return d3d::Vector3{o[0] / o[3], o[1] / o[3], o[2] / o[3]};
    };
    const d3d::Vector3 centre = ndc({0, 0, 0});
    EXPECT_NEAR(centre.x, 0, 1e-6);
    EXPECT_NEAR(centre.y, 0, 1e-6);
    EXPECT_GT(centre.z, 0);
    EXPECT_LT(centre.z, 1);
    // A view angle of 1 radian gives tan(0.5) * 10, about 5.46; scaled by 0.75, the right edge
    // lies at about 4.10.
    const float t = std::tan(0.5f) * 10; // half the view's height at the target
    EXPECT_NEAR(ndc({0, t, 0}).y, 1, 1e-5);
    EXPECT_NEAR(ndc({t * 0.75f, 0, 0}).x, 1, 1e-5); // aspect 600 / 800
}
