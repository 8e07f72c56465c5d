// Mesh subsets: faces sorted into runs, one draw per subset.
#include "platform/pipeline_support.hpp"
#include "support/doubles.hpp"
#include "support/load_error.hpp"
#include <kelpa/platform/utility/d3dx.hpp>

#include <gtest/gtest.h>

using namespace kelpa;
using namespace kelpa::testing;

namespace {

// Faces spread over subsets 5, 0, 2, 0, 5, 5 (six faces over four vertices).
d3d::MeshData sample() {
    d3d::MeshData d;
    d.vertices.resize(4);
    // Both varying corners stay within 1 to 3, so no index passes the fourth vertex. Faces 1 and 4
    // come out as 0, 2, 2, which will do where only counts are checked.
    for (uint32_t f = 0; f < 6; ++f)
        d.indices.insert(d.indices.end(), {0, 1 + f % 3, 3 - f % 3});
    d.attributes = {5, 0, 2, 0, 5, 5};
    d.numMaterials = 6;
    return d;
}

struct MeshTest : ::testing::Test, PipelineFixture {};

} // namespace

TEST_F(MeshTest, SubsetsDrawTheirFacesInOneCallAndEmptyIdsDrawNothing) {
    const d3d::Mesh mesh(sample());
    EXPECT_EQ(mesh.GetNumVertices(), 4u);
    EXPECT_EQ(mesh.GetNumFaces(), 6u);
    // Six attributes hold three distinct ids, listed in ascending order whatever order the faces
    // came in.
    ASSERT_EQ(mesh.subsetCount(), 3u);
    EXPECT_EQ(mesh.subsetId(0), 0u);
    EXPECT_EQ(mesh.subsetId(1), 2u);
    EXPECT_EQ(mesh.subsetId(2), 5u);

    dev->startLog();
    for (uint32_t id : {5u, 1u, 0u, 2u, 7u})
        mesh.DrawSubset(*dev, id);
    using d3d::Call;
    // Ids 5, 0 and 2 own three, two and one faces, logged in the order asked for; 1 and 7 own none
    // and leave no record.
    EXPECT_EQ(dev->takeLog(), (std::vector<d3d::CallRecord>{{Call::DrawPrimitive, 3, 4},
                                                            {Call::DrawPrimitive, 2, 4},
                                                            {Call::DrawPrimitive, 1, 4}}));
}

TEST_F(MeshTest, SubsetRunKeepsTheFacesOfThatSubset) {
    // Two squares side by side in different subsets: drawing one subset shows only its own.
    d3d::MeshData d;
    d.vertices = {screenVertex(0, 0), screenVertex(8, 0),  screenVertex(8, 8),
                  screenVertex(0, 8), screenVertex(16, 0), screenVertex(16, 8)};
    // Faces alternate between the right square (subset 1) and the left (subset 0), so sorting the
    // attributes without moving each index triple along would draw the wrong triangles.
    d.indices = {1, 4, 5, 0, 1, 2, 1, 5, 2, 0, 2, 3};
    d.attributes = {1, 0, 1, 0};
    const d3d::Mesh mesh(std::move(d));
    mesh.DrawSubset(*dev, 1);
    EXPECT_EQ(rgb(4, 4), 0u);
    EXPECT_NE(rgb(12, 4), 0u);
    mesh.DrawSubset(*dev, 0);
    EXPECT_NE(rgb(4, 4), 0u);
}

TEST_F(MeshTest, LitMeshesTakeTheirVertexColoursOnlyWhenTheyHaveThem) {
    dev->SetRenderState(d3d::RS_LIGHTING, 1);
    d3d::Material white;
    white.Diffuse = {1, 1, 1, 1};
    dev->SetMaterial(white);
    d3d::Light l;
    l.Type = d3d::LIGHT_DIRECTIONAL;
    l.Diffuse = {1, 1, 1, 1};
    // Runs straight against the vertex normals (0, 0, -1), so the diffuse term is full and the
    // white material gives 0xFFFFFF.
    l.Direction = {0, 0, 1};
    dev->SetLight(0, l);
    dev->LightEnable(0, 1);
    for (bool colors : {true, false}) {
        d3d::MeshData d;
        d.vertices = {screenVertex(0, 0, 0.5f, 0xFFFF0000), screenVertex(16, 0, 0.5f, 0xFFFF0000),
                      screenVertex(0, 16, 0.5f, 0xFFFF0000)};
        for (auto& v : d.vertices)
            v.normal = {0, 0, -1};
        d.indices = {0, 1, 2};
        d.attributes = {0};
        // The vertices are red in both passes; this flag alone decides whether the lit colour
        // comes from them or from the material.
        d.hasVertexColors = colors;
        const d3d::Mesh mesh(std::move(d));
        clear(0);
        mesh.DrawSubset(*dev, 0);
        EXPECT_EQ(rgb(4, 4), colors ? 0xFF0000u : 0xFFFFFFu) << colors;
    }
}

TEST(MeshData, InconsistentFacesAreRefused) {
    d3d::MeshData bad = sample();
    // Entry 4 is the middle corner of the second face.
    bad.indices[4] = 4; // past the last vertex
    EXPECT_EQ(errorOf([&] { d3d::Mesh m(bad); }), hrInvalidData);
    d3d::MeshData shortIdx = sample();
    // Leaves 17 indices where six attributes need 18.
    shortIdx.indices.pop_back();
    EXPECT_EQ(errorOf([&] { d3d::Mesh m(shortIdx); }), hrInvalidData);
}

TEST(MeshData, LoadingNeedsADeviceAndAReadableFile) {
    d3d::D3DX ddx;
    int32_t count = -1;
    // The path is as unreadable here as in the next load, so hrInvalidCall rather than hrFail
    // shows that the null device takes precedence over the missing file.
    EXPECT_EQ(errorOf([&] { ddx.LoadMeshFromX("/nonexistent/none.x", 0, nullptr, count); }),
              hrInvalidCall);
    PipelineFixture f;
    EXPECT_EQ(errorOf([&] { ddx.LoadMeshFromX("/nonexistent/none.x", 0, f.dev, count); }), hrFail);
    // Still the starting value, so neither failed load wrote to the count.
    EXPECT_EQ(count, -1);
    // Both loads fail as LoadError, naming the file.
    const ExpectedLoadError missing{"/nonexistent/none.x", "No such file or directory", hrFail};
    expectLoadError([&] { ddx.LoadMeshFromX(missing.path, 0, f.dev, count); }, missing);
    expectLoadError(
        [&] { ddx.CreateTextureFromFileEx(f.dev, missing.path, 0, 0, 0, 0, 0, 0, 0, 0, 0); },
        missing);
}
