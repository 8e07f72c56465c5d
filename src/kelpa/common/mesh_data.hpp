#pragma once
// A triangle mesh as the .x loader produces it and the device draws it.
#include <kelpa/common/color.hpp>
#include <kelpa/common/geometry.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace kelpa::d3d {

struct MeshVertex {
    Vector3 position;
    Vector3 normal;
    float u = 0, v = 0;
    Color diffuse = 0xFFFFFFFF; // the vertex colour: white unless the file gave one
};

// A material as the file gives it, colours 0 to 1. `texture` indexes MeshData::textures.
inline constexpr uint32_t kNoTexture = UINT32_MAX;
struct MeshMaterial {
    ColorValue diffuse{1, 1, 1, 1};
    float power = 0;
    ColorValue specular{0, 0, 0, 1};
    ColorValue emissive{0, 0, 0, 1};
    uint32_t texture = kNoTexture;
    friend bool operator==(const MeshMaterial&, const MeshMaterial&) = default;
};

struct MeshData {
    std::vector<MeshVertex> vertices;
    std::vector<uint32_t> indices;    // three per face
    std::vector<uint32_t> attributes; // subset id per face
    uint32_t numMaterials = 0;        // as the file declares them
    // One per declared material, in subset order; those the file declares but does not give
    // are white.
    std::vector<MeshMaterial> materials;
    std::vector<std::string> textures; // the file names materials give, each once, as written
    bool hasVertexColors = false;      // the file gave per-vertex colours (else diffuse is white)
    uint32_t faceCount() const { return static_cast<uint32_t>(attributes.size()); }
};

} // namespace kelpa::d3d
