/*
 * Loads .x models and draws them, either at once or through the graphics core's translucent queue.
 * A failure inside loadMesh comes out as a load error, which setMesh turns into the end of the
 * program. DrawMesh fetches the device from the core at each call, so a mesh holds none of its
 * own.
 */
#include <kelpa/scene/v_mesh.hpp>

#include <kelpa/graphics/tarn.hpp>
#include <kelpa/graphics/vmodule.hpp>
#include <kelpa/platform/os/services.hpp>
#include <kelpa/platform/utility/d3dx_math.hpp>
#include <kelpa/scene/v_mat.hpp>

#include <exception>

namespace kelpa {

d3d::Matrix meshWorldMatrix(const d3d::Vector3& translation, const d3d::Vector3& scaling,
                            const d3d::Vector3& angle) {
    // Direct3D multiplies row vectors, so the leftmost factor acts first. With scale 2, 90 degrees
    // about Z and a move of 5 along X, the point (1,0,0) goes to (2,0,0), (0,2,0), then (5,2,0).
    d3d::Matrix w = d3d::matrixScaling(scaling.x, scaling.y, scaling.z);
    w = d3d::matrixMultiply(w, d3d::matrixRotationX(degToRad(angle.x)));
    w = d3d::matrixMultiply(w, d3d::matrixRotationY(degToRad(angle.y)));
    w = d3d::matrixMultiply(w, d3d::matrixRotationZ(degToRad(angle.z)));
    return d3d::matrixMultiply(w,
                               d3d::matrixTranslation(translation.x, translation.y, translation.z));
}

void drawMeshSubsets(d3d::Device& device, const d3d::Mesh& mesh) {
    // The counter is a position in the list of subsets, not an id; ids may have gaps, so subsetId
    // translates it.
    for (uint32_t i = 0; i < mesh.subsetCount(); ++i)
        mesh.DrawSubset(device, mesh.subsetId(i));
}

void V_Mesh::loadMesh(Tarn& refTarn, const std::string& path) {
    try {
        const d3d::DeviceRef device = refTarn.getDDD();
        const d3d::D3DXRef ddx = refTarn.getDDX();
        if (!device || !ddx) raise(errObjectMissing);
        i32 count = 0;
        // The results wait in locals until the load has succeeded, so a throw leaves both members
        // as they were.
        d3d::MeshRef loaded = ddx->LoadMeshFromX(path, 0, device, count);
        numMaterials = count;
        mesh = std::move(loaded);
    } catch (const std::exception&) {
        raiseLoadError(path);
    }
}

void V_Mesh::setMesh(Tarn& refTarn, const std::string& path) {
    try {
        loadMesh(refTarn, path);
    } catch (const LoadError& e) {
        platform::endWithMessage("Unfound:" + path, e.reason());
    }
}

void V_Mesh::DrawMesh(Tarn& refTarn, const std::shared_ptr<V_Mat>& refMat,
                      const d3d::Vector3& translation, const d3d::Vector3& scaling,
                      const d3d::Vector3& angle, Flag AlphaProcess) {
    const d3d::DeviceRef device = refTarn.getDDD();
    if (!device) raise(errObjectMissing);
    if (AlphaProcess != vbFalse) {
        if (!mesh || !refMat) raise(errObjectMissing); // an entry that could never be drawn
        const d3d::TextureRef tex = device->GetTexture(0);
        refTarn.alphaProcessing(mesh, refMat, tex, translation, scaling, angle);
        return;
    }
    device->SetTransform(d3d::TS_WORLD, meshWorldMatrix(translation, scaling, angle));
    if (!refMat) raise(errObjectMissing);
    device->SetMaterial(refMat->getMaterial());
    if (!mesh) raise(errObjectMissing);
    drawMeshSubsets(*device, *mesh);
    // Queued draws have returned by now and are not counted here.
    refTarn.addNumDrawVertex(to32(mesh->GetNumVertices()));
    refTarn.addNumDrawFace(to32(mesh->GetNumFaces()));
}

} // namespace kelpa
