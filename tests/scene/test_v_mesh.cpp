// Mesh holder: loading failure, the world matrix, counters and the translucent path.
#include "scene/scene_support.hpp"
#include "support/bmp_writer.hpp"
#include "support/load_error.hpp"
#include <kelpa/platform/utility/d3dx_math.hpp>
#include <kelpa/scene/v_mat.hpp>
#include <kelpa/scene/v_mesh.hpp>

#include <gtest/gtest.h>

using namespace kelpa;
using namespace kelpa::testing;

namespace {

struct MeshHolderTest : ::testing::Test, SceneFixture {
    std::shared_ptr<V_Mat> mat = std::make_shared<V_Mat>();
    V_Mesh m;
    // Tests start inside an open scene with a mesh of two faces on three vertices, so one draw
    // adds 2 to the face count and 3 to the vertex count.
    MeshHolderTest() {
        m.mesh = countedMesh(2);
        tarn.SceneBegin();
    }
};

} // namespace

TEST_F(MeshHolderTest, MissingFileShowsUnfoundAndEndsTheProgram) {
    const std::string path = "/nonexistent/dir/model.x";
    // Kept to show that a failed load leaves the holder's earlier mesh in place.
    const d3d::MeshRef before = m.mesh;
    try {
        m.setMesh(tarn, path);
        FAIL() << "setMesh returned";
    } catch (const EndProgram& e) {
        EXPECT_NE(e.status, 0);
    }
    // No space follows the colon here, unlike the text shown for a texture that cannot be loaded.
    // The system's reason goes to the details and not into the box text.
    EXPECT_EQ(box.texts, std::vector<std::string>{"Unfound:" + path});
    ASSERT_EQ(box.details.size(), 1u);
    EXPECT_NE(box.details[0].find("No such file or directory"), std::string::npos);
    EXPECT_EQ(m.mesh, before);
}

TEST_F(MeshHolderTest, AFileThatExistsButCannotBeReadSaysWhyOnStderr) {
    TempDir dir;
    const struct {
        const char* name;
        std::string bytes;
        const char* reason;
    } cases[] = {
        {"zipped.x", "xof 0303tzip0032" + std::string(32, '\0'),
         "compressed file declares less than its header"},
        {"cut.x", "xof 0302txt 0032\nMesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;;",
         "unexpected end of file"},
    };
    for (const auto& c : cases) {
        const std::string path = dir.file(c.name);
        writeFile(path, std::vector<uint8_t>(c.bytes.begin(), c.bytes.end()));
        box.texts.clear();
        box.details.clear();
        EXPECT_THROW(m.setMesh(tarn, path), EndProgram);
        EXPECT_EQ(box.texts, std::vector<std::string>{"Unfound:" + path});
        ASSERT_EQ(box.details.size(), 1u);
        EXPECT_NE(box.details[0].find(c.reason), std::string::npos) << box.details[0];
    }
}

// A caller's load fails as an ordinary exception: no box, no end, the mesh held before kept.
TEST_F(MeshHolderTest, ACallersFailedLoadIsALoadErrorWithThePathAndTheReason) {
    TempDir dir;
    const std::string cut = dir.file("cut.x");
    const std::string text = "xof 0302txt 0032\nMesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;;";
    writeFile(cut, std::vector<uint8_t>(text.begin(), text.end()));
    const ExpectedLoadError cases[] = {
        {"/nonexistent/dir/model.x", "No such file or directory", hrFail},
        {cut, "unexpected end of file", hrInvalidData},
    };
    const d3d::MeshRef before = m.mesh;
    for (const auto& c : cases) {
        expectLoadError([&] { m.loadMesh(tarn, c.path); }, c);
        EXPECT_TRUE(box.texts.empty());
        EXPECT_EQ(m.mesh, before);
    }
}

TEST_F(MeshHolderTest, TheLoadedMeshSaysWhetherTheFileGaveVertexColours) {
    TempDir dir;
    const std::string tri = "xof 0302txt 0032\nMesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;;";
    for (const bool colours : {false, true}) {
        // The colour list names one vertex, index 0, as red 1;0;0;1, which becomes 0xFFFF0000 with
        // alpha in the top byte. Without a list the vertex is opaque white.
        const std::string text =
            tri + (colours ? " MeshVertexColors { 1; 0; 1;0;0;1;;; } }" : " }");
        const std::string path = dir.file(colours ? "colours.x" : "plain.x");
        writeFile(path, std::vector<uint8_t>(text.begin(), text.end()));
        m.setMesh(tarn, path);
        EXPECT_EQ(m.mesh->data().hasVertexColors, colours);
        EXPECT_EQ(m.mesh->data().vertices[0].diffuse, colours ? 0xFFFF0000u : 0xFFFFFFFFu);
    }
}

TEST_F(MeshHolderTest, WorldMatrixScalesRotatesThenMoves) {
    m.DrawMesh(tarn, mat, {0, 0, 0}, {1, 1, 1}, {0, 0, 0});
    EXPECT_EQ(dev.GetTransform(d3d::TS_WORLD), d3d::matrixIdentity());
    // The 90° turn about x takes (0, 1, 0) to (0, 0, 1), and the move then adds 5, giving z = 6.
    // Moving before turning would give z = 1.
    m.DrawMesh(tarn, mat, {0, 0, 5}, {1, 1, 1}, {90, 0, 0});
    float p[4];
    d3d::transformCoord4({0, 1, 0}, dev.GetTransform(d3d::TS_WORLD), p);
    EXPECT_NEAR(p[0], 0, 1e-5);
    EXPECT_NEAR(p[1], 0, 1e-5);
    EXPECT_NEAR(p[2], 6, 1e-5);
    // (1, 0, 0) is scaled to (2, 0, 0), turned to (0, 2, 0) and moved to (1, 2, 0). Turning first
    // would put the point on the y axis, where the x scale has no effect, and y would end as 1.
    m.DrawMesh(tarn, mat, {1, 0, 0}, {2, 1, 1}, {0, 0, 90}); // scaled before it is turned
    d3d::transformCoord4({1, 0, 0}, dev.GetTransform(d3d::TS_WORLD), p);
    EXPECT_NEAR(p[0], 1, 1e-5);
    EXPECT_NEAR(p[1], 2, 1e-5);
}

TEST_F(MeshHolderTest, OpaqueDrawsCountEveryTime) {
    m.DrawMesh(tarn, mat, {}, {1, 1, 1}, {});
    m.DrawMesh(tarn, mat, {}, {1, 1, 1}, {});
    EXPECT_EQ(tarn.getNumDrawVertex(), 6);
    EXPECT_EQ(tarn.getNumDrawFace(), 4);
}

TEST_F(MeshHolderTest, EverySubsetWithFacesIsDrawnOnceInAscendingOrder) {
    d3d::MeshData d;
    d.vertices.resize(3);
    // Subset 0 has one face, 1 has three and 300 has two, hence the counts 1, 3, 2. Faces of one
    // subset are not adjacent in the list, yet must come out in a single draw, and the unused ids
    // between 1 and 300 must cause none.
    const uint32_t ids[] = {300, 1, 300, 0, 1, 1}; // an id far past the vertex count too
    for (uint32_t id : ids) {
        d.indices.insert(d.indices.end(), {0, 1, 2});
        d.attributes.push_back(id);
    }
    m.mesh = std::make_shared<d3d::Mesh>(std::move(d));
    dev.startLog();
    m.DrawMesh(tarn, mat, {}, {1, 1, 1}, {});
    EXPECT_EQ(drawCounts(dev.takeLog()), (std::vector<uint32_t>{1, 3, 2}));
}

TEST_F(MeshHolderTest, TranslucentDrawOnlyQueuesWithTheBoundTexture) {
    const auto tex = std::make_shared<d3d::Texture>();
    dev.SetTexture(0, tex);
    dev.startLog();
    // The texture is not an argument: it is read from stage 0 at this moment and kept with the
    // entry, so what is bound when the pass runs does not matter.
    m.DrawMesh(tarn, mat, {1, 2, 3}, {1, 1, 1}, {}, vbTrue);
    EXPECT_TRUE(drawCounts(dev.takeLog()).empty());
    EXPECT_EQ(tarn.getNumDrawFace(), 0);
    // The pass draws the one entry: this mesh, where it was put, with the texture then bound.
    dev.SetTexture(0, nullptr);
    dev.startLog();
    tarn.drawAlphaProcessing({0, 0, -5});
    EXPECT_EQ(drawCounts(dev.takeLog()), std::vector<uint32_t>{2});
    EXPECT_EQ(dev.state().textures[0], tex);
    const d3d::Matrix world = dev.GetTransform(d3d::TS_WORLD);
    EXPECT_EQ((d3d::Vector3{world.m[3][0], world.m[3][1], world.m[3][2]}), (d3d::Vector3{1, 2, 3}));

    // Queued with no texture bound: the pass unbinds stage 0 for it.
    dev.SetTexture(0, nullptr);
    // The first entry would still be queued without a new scene. The scene also restarts the
    // counters, which is why the face count ends at 2 and not 4.
    tarn.SceneEnd();
    tarn.SceneBegin();
    m.DrawMesh(tarn, mat, {}, {1, 1, 1}, {}, vbTrue);
    // Bound on purpose after queueing: the null found after the pass then has to come from the
    // entry itself.
    dev.SetTexture(0, tex);
    tarn.drawAlphaProcessing({0, 0, -5});
    EXPECT_EQ(dev.state().textures[0], nullptr);
    EXPECT_EQ(tarn.getNumDrawFace(), 2);
}

TEST_F(MeshHolderTest, DrawWithoutMeshOrMaterialFails) {
    V_Mesh empty;
    // A missing mesh fails on the opaque and the translucent path alike; a missing material is
    // tried with the mesh present, so that it alone is the cause.
    EXPECT_EQ(errorOf([&] { empty.DrawMesh(tarn, mat, {}, {1, 1, 1}, {}); }), errObjectMissing);
    EXPECT_EQ(errorOf([&] {
                  empty.DrawMesh(tarn, mat, {}, {1, 1, 1}, {}, vbTrue);
              }),
              errObjectMissing);
    EXPECT_EQ(errorOf([&] { m.DrawMesh(tarn, nullptr, {}, {1, 1, 1}, {}); }), errObjectMissing);
    dev.startLog();
    tarn.drawAlphaProcessing({}); // nothing was queued
    EXPECT_TRUE(dev.takeLog().empty());
}
