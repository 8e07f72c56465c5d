// The light pass and the translucent queue of the graphics core.
#include "scene/scene_support.hpp"
#include <kelpa/scene/v_light.hpp>
#include <kelpa/scene/v_mat.hpp>

#include <gtest/gtest.h>

#include <cmath>

using namespace kelpa;
using namespace kelpa::testing;

namespace {

// The lights differ only in x, which lets a test tell from a stored light's Position.x which one
// landed at an index.
std::shared_ptr<V_Light> pointLight(float x, Flag on) {
    auto l = std::make_shared<V_Light>();
    l->setPointLight({x, 0, 0}, 10, {1, 1, 1, 1}, {}, {}, 1, 0, 0);
    l->setSwitch(on);
    return l;
}

// Google Test builds a new object for each test, so each starts with its own graphics core, 3D
// already switched on by SceneFixture. The material is shared by the entries a test queues.
struct ScenePassTest : ::testing::Test, SceneFixture {
    std::shared_ptr<V_Mat> mat = std::make_shared<V_Mat>();
    // The face count doubles as the entry's label: drawCounts reads it back from the logged draws,
    // so an expected order is a list of face counts. Null is passed for the texture, which is
    // allowed, unlike a null mesh or material.
    void queue(uint32_t faces, d3d::Vector3 at) {
        tarn.alphaProcessing(countedMesh(faces), mat, nullptr, at, {1, 1, 1}, {0, 0, 0});
    }
};

} // namespace

TEST_F(ScenePassTest, LightsThatAreOnTakeTheNextIndicesEnabledFirst) {
    // Only the middle light is on, so it must take index 0 and not its place in the list, 1. The
    // whole log is compared, so a call made for either of the other two would fail the test.
    const std::vector<std::shared_ptr<V_Light>> lights{
        pointLight(1, vbFalse), pointLight(2, vbTrue), pointLight(3, vbFalse)};
    tarn.SceneBegin();
    dev.startLog();
    tarn.drawLight(lights);
    EXPECT_EQ(dev.takeLog(),
              (std::vector<d3d::CallRecord>{{d3d::Call::LightEnable, 0, 0xFFFFFFFF},
                                            {d3d::Call::SetLight, 0, d3d::LIGHT_POINT}}));
    EXPECT_EQ(tarn.getNumDrawLight(), 1);
    EXPECT_EQ(dev.state().lights.at(0), lights[1]->getLight());
    EXPECT_TRUE(dev.state().lightEnabled.at(0));

    tarn.drawLight(lights); // again in the same scene: the next index
    EXPECT_EQ(tarn.getNumDrawLight(), 2);
    EXPECT_EQ(dev.state().lights.at(1), lights[1]->getLight());
}

TEST_F(ScenePassTest, AFollowingSceneOverwritesFromZeroAndLeavesTheRest) {
    tarn.SceneBegin();
    // Fills indices 0 and 1. The next scene counts from 0 again and sets one light, so x = 5
    // replaces x = 1 while index 1 keeps x = 2 and stays enabled.
    tarn.drawLight({pointLight(1, vbTrue), pointLight(2, vbTrue)});
    tarn.SceneEnd();
    tarn.SceneBegin();
    tarn.drawLight({pointLight(5, vbTrue)});
    EXPECT_EQ(dev.state().lights.at(0).Position.x, 5);
    EXPECT_EQ(dev.state().lights.at(1).Position.x, 2);
    EXPECT_TRUE(dev.state().lightEnabled.at(1));
}

TEST_F(ScenePassTest, AMissingLightFailsAfterTheOnesBeforeIt) {
    tarn.SceneBegin();
    EXPECT_EQ(errorOf([&] {
                  tarn.drawLight({pointLight(1, vbTrue), nullptr, pointLight(3, vbTrue)});
              }),
              errObjectMissing);
    // The light before the null one is set and counted, the one after it is never reached. The
    // empty list that follows neither adds to the count nor resets it.
    EXPECT_EQ(tarn.getNumDrawLight(), 1);
    tarn.drawLight({});
    EXPECT_EQ(tarn.getNumDrawLight(), 1);
}

TEST_F(ScenePassTest, QueueIsDrawnFarthestFirstAndEqualKeysInQueueOrder) {
    // Keys are squared distances from the viewer, rounded to whole numbers. In the second case
    // unrounded keys would draw 10.4 before 9.6, giving 2, 1; rounding makes them equal, so queue
    // order decides.
    struct Case {
        const char* name;
        std::vector<d3d::Vector3> at; // entry k has k + 1 faces
        std::vector<uint32_t> order;  // face counts as drawn
    } cases[] = {
        {"25, 100, 25", {{3, 4, 0}, {0, 0, 10}, {0, -5, 0}}, {2, 1, 3}},
        {"9.6 and 10.4 both round to 10",
         {{std::sqrt(9.6f), 0, 0}, {0, std::sqrt(10.4f), 0}},
         {1, 2}},
        {"at the viewer: key 0, last", {{0, 0, 0}, {0, 1, 0}}, {2, 1}},
    };
    for (const Case& c : cases) {
        // A new scene for each case empties the queue, otherwise the entries of the case before
        // would be drawn too.
        tarn.SceneBegin();
        for (size_t k = 0; k < c.at.size(); ++k)
            queue(uint32_t(k + 1), c.at[k]);
        dev.startLog();
        tarn.drawAlphaProcessing({0, 0, 0});
        EXPECT_EQ(drawCounts(dev.takeLog()), c.order) << c.name;
        tarn.SceneEnd();
    }
}

TEST_F(ScenePassTest, EachDrawSetsWorldMaterialTextureAndCounts) {
    tarn.SceneBegin();
    const auto tex = std::make_shared<d3d::Texture>();
    tarn.alphaProcessing(countedMesh(2), mat, tex, {0, 0, 3}, {2, 2, 2}, {0, 0, 0});
    mat->setMaterial({0.5f, 0, 0, 1}, {}, {}, {}); // read when drawn, not when queued
    // Unbinds stage 0 first, so that the texture found there afterwards must come from the draw.
    dev.SetTexture(0, nullptr);
    dev.startLog();
    tarn.drawAlphaProcessing({0, 0, 0});
    using d3d::Call;
    // The mesh has 2 faces over the same 3 vertices, hence 2 and 3 in the draw record and in the
    // counters below.
    EXPECT_EQ(dev.takeLog(), (std::vector<d3d::CallRecord>{{Call::SetTransform, d3d::TS_WORLD},
                                                           {Call::SetMaterial},
                                                           {Call::SetTexture, 0, 1},
                                                           {Call::DrawPrimitive, 2, 3}}));
    EXPECT_EQ(dev.state().material, mat->getMaterial());
    EXPECT_EQ(dev.state().world.m[0][0], 2);
    EXPECT_EQ(dev.state().world.m[3][2], 3);
    EXPECT_EQ(dev.state().textures[0], tex); // the last entry's texture stays bound
    EXPECT_EQ(tarn.getNumDrawVertex(), 3);
    EXPECT_EQ(tarn.getNumDrawFace(), 2);
    tarn.drawAlphaProcessing({0, 0, 0}); // the queue stays: drawn and counted again
    EXPECT_EQ(tarn.getNumDrawVertex(), 6);
    EXPECT_EQ(tarn.getNumDrawFace(), 4);
}

TEST_F(ScenePassTest, EmptyQueueMakesNoDeviceCall) {
    tarn.SceneBegin();
    dev.startLog();
    tarn.drawAlphaProcessing({1, 2, 3});
    EXPECT_TRUE(dev.takeLog().empty());
    EXPECT_EQ(tarn.getNumDrawFace(), 0);
}

TEST_F(ScenePassTest, TooFarAnEntryOverflowsBeforeAnythingIsDrawn) {
    tarn.SceneBegin();
    queue(1, {0, 0, 1});
    // 46341 squared is 2147488281, just over the signed 32-bit maximum of 2147483647; 46340 would
    // still fit.
    queue(2, {46341, 0, 0}); // squared distance past the 32-bit range
    dev.startLog();
    EXPECT_EQ(errorOf([&] { tarn.drawAlphaProcessing({0, 0, 0}); }), errOverflow);
    EXPECT_TRUE(dev.takeLog().empty());
    // From here the keys are 23170² + 1 = 536848901 for the first entry and 23171² = 536895241 for
    // the second, so the second is drawn first.
    tarn.drawAlphaProcessing({23170, 0, 0}); // both in reach from here: the queue is whole
    EXPECT_EQ(drawCounts(dev.takeLog()), (std::vector<uint32_t>{2, 1}));
}

TEST_F(ScenePassTest, ANewSceneDropsTheEarlierQueueAndMissingPartsFail) {
    tarn.SceneBegin();
    // Weak pointers watch the meshes without owning them. Since the local reference ends with each
    // pass of the loop, the queue alone can keep them alive.
    std::vector<std::weak_ptr<d3d::Mesh>> earlier;
    for (int i = 0; i < 2; ++i) {
        const d3d::MeshRef mesh = countedMesh(1);
        earlier.push_back(mesh);
        tarn.alphaProcessing(mesh, mat, nullptr, {}, {1, 1, 1}, {});
    }
    tarn.SceneEnd();
    tarn.SceneBegin();
    // One new entry against two earlier ones: merely overwriting slots would release the first
    // mesh and leave the second alive.
    queue(3, {});
    for (const auto& gone : earlier)
        EXPECT_TRUE(gone.expired()); // released, not only left unread

    EXPECT_EQ(errorOf([&] { tarn.alphaProcessing(nullptr, mat, nullptr, {}, {}, {}); }),
              errObjectMissing);
    EXPECT_EQ(errorOf([&] { tarn.alphaProcessing(countedMesh(1), nullptr, nullptr, {}, {}, {}); }),
              errObjectMissing);
    dev.startLog();
    tarn.drawAlphaProcessing({});
    // Only the 3-face mesh is drawn, so the two refused calls left nothing in the queue.
    EXPECT_EQ(drawCounts(dev.takeLog()), std::vector<uint32_t>{3});
}

TEST_F(ScenePassTest, TheQueueHoldsAtMost32767EntriesAScene) {
    tarn.SceneBegin();
    // One mesh is shared by all the entries, as only their number matters here.
    const d3d::MeshRef mesh = countedMesh(1);
    for (int i = 0; i < 32767; ++i)
        tarn.alphaProcessing(mesh, mat, nullptr, {}, {1, 1, 1}, {});
    EXPECT_EQ(errorOf([&] { queue(2, {}); }), errOverflow);
    EXPECT_EQ(errorOf([&] { queue(2, {}); }), errOverflow); // and so does every further one
    tarn.SceneEnd();
    tarn.SceneBegin();
    // A new scene makes room again, and the single draw shows that neither the full queue nor the
    // refused entries carried over.
    queue(2, {});
    dev.startLog();
    tarn.drawAlphaProcessing({});
    EXPECT_EQ(drawCounts(dev.takeLog()), std::vector<uint32_t>{2});
}
