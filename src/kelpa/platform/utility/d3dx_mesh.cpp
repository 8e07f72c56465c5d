/*
 * Loads a mesh file into a shared Mesh and reports its material count; standard exceptions on the
 * way, the missing device included, end in raiseLoadError with the path.
 */
#include <kelpa/platform/utility/d3dx.hpp>
#include <kelpa/platform/xfile/xfile.hpp>

#include <limits>

namespace kelpa::d3d {

MeshRef D3DX::LoadMeshFromX(const std::string& path, uint32_t /*options*/, const DeviceRef& device,
                            int32_t& materialCount) {
    try {
        if (!device) raisePlatform(hrInvalidCall, "no device");
        MeshData data = loadXFile(path);
        if (data.numMaterials > static_cast<uint32_t>(std::numeric_limits<int32_t>::max()))
            raisePlatform(hrInvalidData, "material count out of range");
        auto mesh = std::make_shared<Mesh>(std::move(data));
        // Written only once the mesh is built, so a failed load leaves the caller's count
        // untouched.
        materialCount = static_cast<int32_t>(mesh->data().numMaterials);
        return mesh;
    } catch (const std::exception&) {
        raiseLoadError(path);
    }
}

} // namespace kelpa::d3d
