/*
 * Turns encoded image bytes or an image file into a texture. The load entry point checks the
 * device, then passes the path down: the file is read up to a size limit, decoded with its colour
 * key, and made into a texture with the requested mip levels. Standard exceptions thrown on the
 * way end in raiseLoadError with the path.
 */
#include <kelpa/platform/utility/d3dx.hpp>

#include <kelpa/platform/device/texture.hpp>
#include <kelpa/platform/image/image_file.hpp>
#include <kelpa/platform/os/files.hpp>

#include <cctype>

namespace kelpa::d3d {

TextureRef textureFromImageBytes(std::vector<uint8_t> bytes, Color colorKey, bool useKey,
                                 uint32_t mipLevels, const char* type) {
    platform::DecodedImage image =
        image::decodeImageBytes(std::move(bytes), colorKey, useKey, type);
    return makeTexture(image.width, image.height, std::move(image.argb), mipLevels);
}

TextureRef textureFromImageFile(const std::string& path, Color colorKey, uint32_t mipLevels) {
    // Formats without a signature (Targa) are known by the file's extension.
    std::string type;
    // A dot before the last slash belongs to a directory: "a/b.tga" gives TGA, "a.b/c" gives no
    // type.
    if (const auto dot = path.find_last_of('.');
        dot != std::string::npos && path.find('/', dot) == std::string::npos)
        for (char ch : path.substr(dot + 1))
            type += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    // A key of 0 turns keying off here, whereas textureFromImageBytes takes that choice as a
    // separate flag.
    return textureFromImageBytes(platform::readFileBytes(path, image::kMaxImageFileBytes), colorKey,
                                 colorKey != 0, mipLevels, type.empty() ? nullptr : type.c_str());
}

TextureRef D3DX::CreateTextureFromFileEx(const DeviceRef& device, const std::string& path,
                                         uint32_t width, uint32_t height, uint32_t mipLevels,
                                         uint32_t /*usage*/, uint32_t /*format*/, uint32_t /*pool*/,
                                         uint32_t /*filter*/, uint32_t /*mipFilter*/,
                                         Color colorKey) {
    try {
        if (!device) raisePlatform(hrInvalidCall, "no device");
        // A width or height of 0 accepts the file's own, which is known only after decoding.
        TextureRef tex = textureFromImageFile(path, colorKey, mipLevels);
        // Sizes other than the file's are not asked for by the core; refuse rather than ignore.
        if ((width != 0 && width != tex->width()) || (height != 0 && height != tex->height()))
            raisePlatform(hrInvalidCall, "resizing on load is not supported");
        return tex;
    } catch (const std::exception&) {
        raiseLoadError(path);
    }
}

} // namespace kelpa::d3d
