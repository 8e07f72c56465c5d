#include "platform/utility/d3dx.hpp"

#include "platform/device/texture.hpp"
#include "platform/image/image_file.hpp"
#include "platform/os/files.hpp"

#include <cctype>

namespace kelpa::d3d {

TextureRef textureFromImageBytes(std::span<const uint8_t> bytes, Color colorKey, bool useKey,
                                 uint32_t mipLevels, const char* type) {
    platform::DecodedImage image = image::decodeImageBytes(bytes, colorKey, useKey, type);
    return makeTexture(image.width, image.height, std::move(image.argb), mipLevels);
}

TextureRef D3DX::CreateTextureFromFileEx(const DeviceRef& device, const std::string& path,
                                         uint32_t width, uint32_t height, uint32_t mipLevels,
                                         uint32_t /*usage*/, uint32_t /*format*/, uint32_t /*pool*/,
                                         uint32_t /*filter*/, uint32_t /*mipFilter*/,
                                         Color colorKey) {
    if (!device) raisePlatform(hrInvalidCall, "no device");
    // A compressed image cannot decode to more than the largest texture; anything beyond a
    // generous multiple of that is not an image this device takes.
    constexpr uint64_t kFileLimit =
        uint64_t{image::kMaxTextureSize} * image::kMaxTextureSize * 4 + (1 << 20);
    const std::vector<uint8_t> bytes = platform::readFileBytes(path, kFileLimit);
    // Formats without a signature (Targa) are known by the file's extension.
    std::string type;
    if (const auto dot = path.find_last_of('.');
        dot != std::string::npos && path.find('/', dot) == std::string::npos)
        for (char ch : path.substr(dot + 1))
            type += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    TextureRef tex = textureFromImageBytes(bytes, colorKey, colorKey != 0, mipLevels,
                                           type.empty() ? nullptr : type.c_str());
    // Sizes other than the file's are not asked for by the core; refuse rather than ignore.
    if ((width != 0 && width != tex->width()) || (height != 0 && height != tex->height()))
        raisePlatform(hrInvalidCall, "resizing on load is not supported");
    return tex;
}

} // namespace kelpa::d3d
