#pragma once
// Meshes made in code for the scene tests, and a graphics core ready for 3D.
#include "support/core_fixture.hpp"
#include "support/doubles.hpp"
#include <kelpa/platform/utility/mesh.hpp>

#include <memory>
#include <vector>

namespace kelpa::testing {

inline d3d::Vector3 operator+(d3d::Vector3 a, d3d::Vector3 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline d3d::Vector3 operator*(float s, d3d::Vector3 a) {
    return {s * a.x, s * a.y, s * a.z};
}
inline d3d::Vector3 cross(d3d::Vector3 a, d3d::Vector3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float dot(d3d::Vector3 a, d3d::Vector3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Adds a square of side 2·half centred on `centre`, facing `normal`, split into n × n cells;
// wound so that it is a front face seen from the side its normal points to.
inline void addSquare(d3d::MeshData& d, d3d::Vector3 centre, d3d::Vector3 normal, d3d::Vector3 u,
                      float half, int n, uint32_t subset = 0) {
    d3d::Vector3 v = cross(normal, u);
    const uint32_t base = static_cast<uint32_t>(d.vertices.size());
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) {
            d3d::MeshVertex mv;
            mv.position =
                centre + (half * (2.0f * i / n - 1)) * u + (half * (2.0f * j / n - 1)) * v;
            mv.normal = normal;
            mv.u = float(i) / n;
            mv.v = float(j) / n;
            d.vertices.push_back(mv);
        }
    // Front faces run clockwise seen from the front, so (b - a) × (c - a) points along the normal.
    const bool flip = dot(cross(u, v), normal) < 0;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const uint32_t a = base + j * (n + 1) + i, b = a + 1, c = a + n + 1, e = c + 1;
            const uint32_t tri[6] = {a, b, e, a, e, c};
            for (int k = 0; k < 6; k += 3) {
                d.indices.push_back(tri[k]);
                d.indices.push_back(flip ? tri[k + 2] : tri[k + 1]);
                d.indices.push_back(flip ? tri[k + 1] : tri[k + 2]);
                d.attributes.push_back(subset);
            }
        }
    d.numMaterials = 1;
}

// A cube of side 2 about the origin: 24 vertices with face normals. Faces in the order
// -z, +x, +z, -x, +y, -y, so that seen from -z the back faces come after the front ones.
inline d3d::MeshRef cubeMesh() {
    d3d::MeshData d;
    const d3d::Vector3 faces[6][2] = {{{0, 0, -1}, {1, 0, 0}}, {{1, 0, 0}, {0, 0, 1}},
                                      {{0, 0, 1}, {-1, 0, 0}}, {{-1, 0, 0}, {0, 0, -1}},
                                      {{0, 1, 0}, {1, 0, 0}},  {{0, -1, 0}, {1, 0, 0}}};
    for (const auto& f : faces)
        addSquare(d, f[0], f[0], f[1], 1, 1);
    return std::make_shared<d3d::Mesh>(std::move(d));
}

// A square in the plane z = 0 facing -z.
inline d3d::MeshRef planeMesh(float half, int cells) {
    d3d::MeshData d;
    addSquare(d, {0, 0, 0}, {0, 0, -1}, {1, 0, 0}, half, cells);
    return std::make_shared<d3d::Mesh>(std::move(d));
}

// A mesh of `faces` small triangles in subset 0, told apart in call logs by its face count.
inline d3d::MeshRef countedMesh(uint32_t faces) {
    d3d::MeshData d;
    d.vertices.resize(3);
    d.vertices[1].position = {0.01f, 0, 0};
    d.vertices[2].position = {0, 0.01f, 0};
    for (uint32_t f = 0; f < faces; ++f) {
        d.indices.insert(d.indices.end(), {0, 1, 2});
        d.attributes.push_back(0);
    }
    return std::make_shared<d3d::Mesh>(std::move(d));
}

// Triangle counts of the draws in a call log, in order.
inline std::vector<uint32_t> drawCounts(const std::vector<d3d::CallRecord>& log) {
    std::vector<uint32_t> out;
    for (const auto& r : log)
        if (r.call == d3d::Call::DrawPrimitive) out.push_back(r.a);
    return out;
}

struct SceneFixture {
    RecordingMessageBox box;
    CoreFixture core{64, 64};
    Tarn& tarn = core.tarn;
    d3d::Device& dev = core.device();
    SceneFixture() { tarn.set3DSystem(vbTrue, vbTrue, vbTrue); }
};

} // namespace kelpa::testing
