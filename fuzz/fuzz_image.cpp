// Image decoding from arbitrary bytes: a clean failure or the texels of an image of the size
// decoded, never a crash, a read outside the buffer or an allocation beyond the largest texture.
// It links the image layer alone, the decoders without the device.
#include <kelpa/common/errors.hpp>
#include <kelpa/platform/image/image_file.hpp>

#include <cstdint>
#include <cstdlib>

// SDL allocates its per-thread error buffer and image loaders once, on first use; let that
// happen before inputs are judged for leaks.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const uint8_t notAnImage[] = {'B', 'M', 0, 0};
    try {
        kelpa::image::decodeImageBytes({notAnImage, notAnImage + sizeof notAnImage}, 0, false);
    } catch (const kelpa::RuntimeError&) {
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A leading 'T' asks for Targa, which has no signature of its own.
    const bool targa = size > 0 && data[0] == 'T';
    if (targa) ++data, --size;
    try {
        const kelpa::platform::DecodedImage image = kelpa::image::decodeImageBytes(
            {data, data + size}, 0xFF000000u, true, targa ? "TGA" : nullptr);
        if (image.width == 0 || image.width > kelpa::image::kMaxTextureSize || image.height == 0 ||
            image.height > kelpa::image::kMaxTextureSize ||
            image.argb.size() != size_t{image.width} * image.height)
            std::abort();
    } catch (const kelpa::RuntimeError& e) {
        if (e.number() != kelpa::hrInvalidData && e.number() != kelpa::hrOutOfMemory) std::abort();
    }
    return 0;
}
