#pragma once
// One model loaded from a .x file, drawn at a position, scale and orientation with a material
// given at each draw; translucent draws go to the graphics core's queue instead.
#include <kelpa/common/export.hpp>
#include <kelpa/common/numeric.hpp>
#include <kelpa/platform/utility/mesh.hpp>

#include <memory>
#include <string>

namespace kelpa {

class Tarn;
class V_Mat;

class KELPA_API V_Mesh {
  public:
    // Loads a text or binary .x file. A file that cannot be loaded raises LoadError, with the
    // path and the reason, and leaves the mesh held before.
    void loadMesh(Tarn& refTarn, const std::string& path);
    // The program's load: the same, but a file that cannot be loaded shows "Unfound:" and the
    // path (stderr also gets the reason), then ends the program with status 1 (EndProgram).
    void setMesh(Tarn& refTarn, const std::string& path);
    // `angle` in degrees about X, then Y, then Z. With AlphaProcess the mesh is queued for
    // drawAlphaProcessing with the texture bound to stage 0 now, and nothing is drawn.
    void DrawMesh(Tarn& refTarn, const std::shared_ptr<V_Mat>& refMat,
                  const d3d::Vector3& translation, const d3d::Vector3& scaling,
                  const d3d::Vector3& angle, Flag AlphaProcess = vbFalse);

    // Public, so that a mesh made in code can be drawn.
    d3d::MeshRef mesh;
    i32 numMaterials = 0; // as the file declares them
};

// The world matrix of a mesh draw: scaled, rotated about X, Y and Z, then moved.
KELPA_API d3d::Matrix meshWorldMatrix(const d3d::Vector3& translation, const d3d::Vector3& scaling,
                                      const d3d::Vector3& angle);
// Draws every subset that holds faces, once each, in ascending id order.
KELPA_API void drawMeshSubsets(d3d::Device& device, const d3d::Mesh& mesh);

} // namespace kelpa
