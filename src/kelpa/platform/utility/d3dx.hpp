#pragma once
// The utility object through which sprites, fonts, textures and meshes are made.
#include <kelpa/common/export.hpp>
#include <kelpa/platform/device/device.hpp>
#include <kelpa/platform/utility/font.hpp>
#include <kelpa/platform/utility/mesh.hpp>
#include <kelpa/platform/utility/sprite.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace kelpa::d3d {

class KELPA_API D3DX {
  public:
    SpriteRef CreateSprite(const DeviceRef& device);
    FontRef CreateFont(const DeviceRef& device, platform::GdiHandle fontHandle);
    // The two file loads raise LoadError (the path, the reason, the failure's number) for a
    // file they cannot use, or when there is no device.
    // Loads an image file into a 32-bit texture with its mip chain. Width,
    // height and format 0 take the file's; a colour key turns matching texels into 0.
    TextureRef CreateTextureFromFileEx(const DeviceRef& device, const std::string& path,
                                       uint32_t width, uint32_t height, uint32_t mipLevels,
                                       uint32_t usage, uint32_t format, uint32_t pool,
                                       uint32_t filter, uint32_t mipFilter, Color colorKey);
    MeshRef LoadMeshFromX(const std::string& path, uint32_t options, const DeviceRef& device,
                          int32_t& materialCount);
};
using D3DXRef = std::shared_ptr<D3DX>;

// A texture with its mip chain from image bytes, which it takes over (see
// image::decodeImageBytes for what is taken and how the key applies); `mipLevels` 0 asks for the
// whole chain.
KELPA_API TextureRef textureFromImageBytes(std::vector<uint8_t> bytes, Color colorKey, bool useKey,
                                           uint32_t mipLevels, const char* type = nullptr);
// The same from a file; its extension names the format where the bytes cannot (".tga"), and a
// colour key of 0 means none.
KELPA_API TextureRef textureFromImageFile(const std::string& path, Color colorKey,
                                          uint32_t mipLevels);

} // namespace kelpa::d3d
