#pragma once
// One Mesh object of a .x file as read, before it joins the folded mesh. Every index in it
// has already been checked against the counts it refers to.
#include <kelpa/common/geometry.hpp>
#include <kelpa/common/mesh_data.hpp>

#include <cstdint>
#include <span>
#include <vector>

namespace kelpa::d3d::xfile {

struct RawMesh {
    std::vector<Vector3> positions;
    std::vector<uint32_t> faceStart; // face f has corners [faceStart[f], faceStart[f + 1])
    std::vector<uint32_t> corners;   // position index per face corner
    bool hasNormals = false;
    std::vector<Vector3> normals;
    std::vector<uint32_t> normalCorners; // normal index per face corner, same layout
    std::vector<float> uvs;              // u, v per position, or empty
    std::vector<Color> colors;           // per position, or empty: the file gave none
    std::vector<uint32_t> faceMaterial;  // per face, or empty: no material list
    uint32_t numMaterials = 0;
    std::vector<MeshMaterial> materials; // those given, at most numMaterials

    uint32_t faceCount() const { return faceStart.empty() ? 0 : uint32_t(faceStart.size() - 1); }
};

// Appends the mesh's vertices, fan-split triangles and subset ids to `out`, letting go of each
// part of `mesh` once it is used. A position used with several normals becomes one vertex per
// distinct normal. Raises hrInvalidData before growing `out` past `maxVertices`.
void appendMesh(MeshData& out, RawMesh&& mesh, uint32_t subsetOffset, uint32_t maxVertices);

// a * b for row vectors (a applies first), failing when an element leaves the float range.
Matrix multiply(const Matrix& a, const Matrix& b);

// Moves vertices into their frame's space: positions by the full matrix, normals by the
// inverse transpose of its 3x3 part, renormalised.
void transformVertices(std::span<MeshVertex> vertices, const Matrix& world);

} // namespace kelpa::d3d::xfile
