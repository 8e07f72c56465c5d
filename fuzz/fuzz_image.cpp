// Texture loading from arbitrary bytes: a clean failure or a texture of the size decoded,
// never a crash, a read outside the buffer or an allocation beyond the largest texture.
#include <kelpa/common/errors.hpp>
#include <kelpa/platform/image/image_file.hpp>
#include <kelpa/platform/utility/d3dx.hpp>

#include <cstdint>
#include <cstdlib>

// SDL allocates its per-thread error buffer and image loaders once, on first use; let that
// happen before inputs are judged for leaks.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const uint8_t notAnImage[] = {'B', 'M', 0, 0};
    try {
        kelpa::d3d::textureFromImageBytes({notAnImage, notAnImage + sizeof notAnImage}, 0, false,
                                          0);
    } catch (const kelpa::RuntimeError&) {
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A leading 'T' asks for Targa, which has no signature of its own.
    const bool targa = size > 0 && data[0] == 'T';
    if (targa) ++data, --size;
    try {
        auto tex = kelpa::d3d::textureFromImageBytes({data, data + size}, 0xFF000000u, true, 0,
                                                     targa ? "TGA" : nullptr);
        if (tex->width() == 0 || tex->width() > kelpa::image::kMaxTextureSize ||
            tex->levels.back().width != 1 || tex->levels.back().height != 1)
            std::abort();
    } catch (const kelpa::RuntimeError& e) {
        if (e.number() != kelpa::hrInvalidData && e.number() != kelpa::hrOutOfMemory) std::abort();
    }
    return 0;
}
