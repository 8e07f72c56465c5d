#pragma once
// The utility object through which sprites, fonts, textures and meshes are made.
#include "common/platform/device.hpp"
#include "common/platform/font.hpp"
#include "common/platform/mesh.hpp"
#include "common/platform/sprite.hpp"

#include <string>

namespace kelpa::d3d {

class D3DX {
public:
    SpriteRef CreateSprite(const DeviceRef& device);
    FontRef CreateFont(const DeviceRef& device, platform::GdiHandle fontHandle);
    // Loads an image file through SDL2_image into a 32-bit texture with its mip chain. Width,
    // height and format 0 take the file's; a colour key turns matching texels into 0.
    TextureRef CreateTextureFromFileEx(const DeviceRef& device, const std::string& path,
                                       uint32_t width, uint32_t height, uint32_t mipLevels,
                                       uint32_t usage, uint32_t format, uint32_t pool,
                                       uint32_t filter, uint32_t mipFilter, Color colorKey);
    MeshRef LoadMeshFromX(const std::string& path, uint32_t options, const DeviceRef& device,
                          int32_t& materialCount);
};
using D3DXRef = std::shared_ptr<D3DX>;

} // namespace kelpa::d3d
