#include <kelpa/graphics/tarn.hpp>

#include <kelpa/scene/v_light.hpp>
#include <kelpa/scene/v_mat.hpp>
#include <kelpa/scene/v_mesh.hpp>

// Tarn's operations that read lights and materials live with them, so that the graphics core
// below knows nothing of the scene classes.
namespace kelpa {

void Tarn::drawLight(const std::vector<std::shared_ptr<V_Light>>& Light) {
    if (Light.empty()) return;
    const i16 upper = to16(static_cast<int64_t>(Light.size()) - 1); // the index is 16-bit
    d3d::Device& d = device();
    for (i16 i = 0;; i = add16(i, 1)) {
        const std::shared_ptr<V_Light>& l = Light[static_cast<size_t>(i)];
        if (!l) raise(errObjectMissing);
        if (l->getSwitch() != vbFalse) {
            const uint32_t index = static_cast<uint32_t>(numDrawLight);
            d.LightEnable(index, -1);
            d.SetLight(index, l->getLight());
            numDrawLight = add32(numDrawLight, 1);
        }
        if (i == upper) break;
    }
}

void Tarn::alphaProcessing(const d3d::MeshRef& refMesh, const std::shared_ptr<V_Mat>& refMat,
                           const d3d::TextureRef& refTex, const d3d::Vector3& translation,
                           const d3d::Vector3& scaling, const d3d::Vector3& angle) {
    if (!refMesh || !refMat) raise(errObjectMissing);
    // Entries past alphaCount belong to an earlier scene and go now.
    alphaQueue.resize(static_cast<size_t>(alphaCount) + 1);
    AlphaEntry& e = alphaQueue[static_cast<size_t>(alphaCount)];
    e.translation = translation;
    e.scaling = scaling;
    e.angle = angle;
    e.tex = refTex;
    e.mat = refMat;
    e.mesh = refMesh;
    alphaCount = add16(alphaCount, 1);
}

void Tarn::drawAlphaProcessing(const d3d::Vector3& position) {
    if (alphaCount == 0) return;
    const size_t n = static_cast<size_t>(alphaCount);
    if (alphaQueue.size() < n) raise(errSubscript);
    // Squared distances, rounded to whole numbers: the farthest is drawn first, and equal keys
    // in queue order.
    std::vector<i32> dist(n), order(n);
    for (size_t i = 0; i < n; ++i) {
        const d3d::Vector3& t = alphaQueue[i].translation;
        const double dy = static_cast<double>(position.y) - t.y;
        const double dx = static_cast<double>(position.x) - t.x;
        const double dz = static_cast<double>(position.z) - t.z;
        dist[i] = cint32(dy * dy + dx * dx + dz * dz);
    }
    for (size_t k = 0; k < n; ++k) {
        const i32 m = maxIndex(dist);
        order[k] = m;
        dist[static_cast<size_t>(m)] = -1;
    }
    d3d::Device& d = device();
    for (size_t k = 0; k < n; ++k) {
        const AlphaEntry& e = alphaQueue[static_cast<size_t>(order[k])];
        d.SetTransform(d3d::TS_WORLD, meshWorldMatrix(e.translation, e.scaling, e.angle));
        if (!e.mat) raise(errObjectMissing);
        d.SetMaterial(e.mat->getMaterial());
        d.SetTexture(0, e.tex);
        if (!e.mesh) raise(errObjectMissing);
        drawMeshSubsets(d, *e.mesh);
        addNumDrawVertex(to32(e.mesh->GetNumVertices()));
        addNumDrawFace(to32(e.mesh->GetNumFaces()));
    }
}

} // namespace kelpa
