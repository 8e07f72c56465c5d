#include "common/platform/d3dx.hpp"
#include "common/platform/image_file.hpp"

namespace kelpa::d3d {

TextureRef D3DX::CreateTextureFromFileEx(const DeviceRef& device, const std::string& path,
                                         uint32_t width, uint32_t height, uint32_t mipLevels,
                                         uint32_t /*usage*/, uint32_t /*format*/, uint32_t /*pool*/,
                                         uint32_t /*filter*/, uint32_t /*mipFilter*/,
                                         Color colorKey) {
    if (!device) raisePlatform(hrInvalidCall, "no device");
    // A compressed image cannot decode to more than the largest texture; anything beyond a
    // generous multiple of that is not an image this device takes.
    constexpr uint64_t kFileLimit = uint64_t{kMaxTextureSize} * kMaxTextureSize * 4 + (1 << 20);
    const std::vector<uint8_t> bytes = readFileBytes(path, kFileLimit);
    TextureRef tex = textureFromImageBytes(bytes, colorKey, colorKey != 0, mipLevels);
    // Sizes other than the file's are not asked for by the core; refuse rather than ignore.
    if ((width != 0 && width != tex->width()) || (height != 0 && height != tex->height()))
        raisePlatform(hrInvalidCall, "resizing on load is not supported");
    return tex;
}

} // namespace kelpa::d3d
