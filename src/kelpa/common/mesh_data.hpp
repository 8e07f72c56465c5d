#pragma once
// A triangle mesh as the .x loader produces it and the device draws it.
#include <kelpa/common/color.hpp>
#include <kelpa/common/geometry.hpp>

#include <cstdint>
#include <vector>

namespace kelpa::d3d {

struct MeshVertex {
    Vector3 position;
    Vector3 normal;
    float u = 0, v = 0;
    Color diffuse = 0xFFFFFFFF; // the vertex colour: white unless the file gave one
};

struct MeshData {
    std::vector<MeshVertex> vertices;
    std::vector<uint32_t> indices;    // three per face
    std::vector<uint32_t> attributes; // subset id per face
    uint32_t numMaterials = 0;        // as the file declares them
    bool hasVertexColors = false;     // the file gave per-vertex colours (else diffuse is white)
    uint32_t faceCount() const { return static_cast<uint32_t>(attributes.size()); }
};

} // namespace kelpa::d3d
