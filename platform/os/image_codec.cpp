/*
 * Decodes texture images through SDL2_image into tightly packed ARGB words, and writes frames out
 * as PNG. A caller gets the format from sniffImageFormat and passes it to decodeImage, which sets
 * the allocation cap before the library parses the bytes. Streams and surfaces sit in unique
 * pointers, so a raise at any step releases them. The cap and the saved allocators are shared by
 * the whole process and stay in place after a decode.
 */
#include "platform/os/image_codec.hpp"

#include "common/errors.hpp"

#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>

#include <cstring>
#include <memory>

namespace kelpa::platform {
namespace {

// No single allocation while decoding may exceed what the largest texture needs (with room for
// a decoder's working copy); for formats whose header is not read first this is the guard.
size_t allocationCap = 0;
SDL_malloc_func baseMalloc;
SDL_calloc_func baseCalloc;
SDL_realloc_func baseRealloc;
SDL_free_func baseFree;
void* cappedMalloc(size_t n) {
    return n > allocationCap ? nullptr : baseMalloc(n);
}
// Dividing the cap instead of multiplying n by size keeps a huge request from wrapping round to a
// small one.
void* cappedCalloc(size_t n, size_t size) {
    return size != 0 && n > allocationCap / size ? nullptr : baseCalloc(n, size);
}
void* cappedRealloc(void* p, size_t n) {
    return n > allocationCap ? nullptr : baseRealloc(p, n);
}

// For a side of 4096 the cap is 4096 * 4096 * 4 * 2 = 134217728 bytes. It is set anew on each
// call, and before the hooks go in, because its starting value of 0 would refuse every request
// that is not empty.
void capDecoderAllocations(uint32_t maxSide) {
    allocationCap = size_t{maxSide} * maxSide * 4 * 2;
    // The capped functions call the ones SDL had, so memory from before stays compatible.
    static const bool installed = [] {
        // This must run once: a second pass would save the capped functions as the base ones, and
        // they would then call themselves without end.
        SDL_GetMemoryFunctions(&baseMalloc, &baseCalloc, &baseRealloc, &baseFree);
        SDL_SetMemoryFunctions(cappedMalloc, cappedCalloc, cappedRealloc, baseFree);
        return true;
    }();
    (void)installed;
}

struct SurfaceDeleter {
    void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
using SurfacePtr = std::unique_ptr<SDL_Surface, SurfaceDeleter>;

struct RwCloser {
    void operator()(SDL_RWops* rw) const { SDL_RWclose(rw); }
};
using RwPtr = std::unique_ptr<SDL_RWops, RwCloser>;

// The stream reads the caller's memory in place, so the bytes must outlive it. SDL gives no stream
// for an empty span, which therefore raises here.
RwPtr openBytes(std::span<const uint8_t> bytes) {
    RwPtr rw(SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size())));
    if (!rw) raisePlatform(hrInvalidData, SDL_GetError());
    return rw;
}

const char* typeName(ImageFormat f) {
    switch (f) {
    case ImageFormat::bmp:
        return "BMP";
    case ImageFormat::png:
        return "PNG";
    case ImageFormat::jpeg:
        return "JPG";
    case ImageFormat::targa:
        return "TGA";
    case ImageFormat::unknown:
        break;
    }
    return nullptr;
}

} // namespace

// Each probe puts the stream back where it was, so one stream serves all three. A signature that
// is found wins over the name.
ImageFormat sniffImageFormat(std::span<const uint8_t> bytes, bool targaByName) {
    RwPtr rw = openBytes(bytes);
    if (IMG_isBMP(rw.get())) return ImageFormat::bmp;
    if (IMG_isPNG(rw.get())) return ImageFormat::png;
    if (IMG_isJPG(rw.get())) return ImageFormat::jpeg;
    return targaByName ? ImageFormat::targa : ImageFormat::unknown;
}

DecodedImage decodeImage(std::span<const uint8_t> bytes, ImageFormat format, uint32_t maxSide) {
    const char* type = typeName(format);
    if (!type) raisePlatform(hrInvalidData, "not an image format textures are made from");
    capDecoderAllocations(maxSide);
    RwPtr rw = openBytes(bytes);
    // The 0 leaves the stream open for rw to close; with a 1 it would be closed twice.
    SurfacePtr decoded(IMG_LoadTyped_RW(rw.get(), 0, type));
    if (!decoded) raisePlatform(hrInvalidData, IMG_GetError());
    if (decoded->w <= 0 || decoded->h <= 0 || decoded->w > int(maxSide) ||
        decoded->h > int(maxSide))
        raisePlatform(hrInvalidData, "image size outside what the device takes");
    SurfacePtr argb(SDL_ConvertSurfaceFormat(decoded.get(), SDL_PIXELFORMAT_ARGB8888, 0));
    if (!argb) raisePlatform(hrOutOfMemory, SDL_GetError());

    DecodedImage out;
    out.width = static_cast<uint32_t>(argb->w);
    out.height = static_cast<uint32_t>(argb->h);
    out.argb.resize(size_t{out.width} * out.height);
    const bool lock = SDL_MUSTLOCK(argb.get());
    if (lock) SDL_LockSurface(argb.get());
    // Copied row by row because a surface's pitch may be wider than width * 4, while the output
    // has no padding.
    for (uint32_t y = 0; y < out.height; ++y)
        std::memcpy(out.argb.data() + size_t{y} * out.width,
                    static_cast<const uint8_t*>(argb->pixels) + size_t{y} * argb->pitch,
                    size_t{out.width} * 4);
    if (lock) SDL_UnlockSurface(argb.get());
    return out;
}

void savePng(const std::string& path, std::span<const uint32_t> xrgb, uint32_t width,
             uint32_t height) {
    constexpr uint32_t kMaxSide = 1u << 15; // far beyond any window, and the pitch fits an int
    if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide ||
        xrgb.size() != size_t{width} * height)
        raise(errInvalidArgument);
    const size_t pitch = size_t{width} * 3;
    std::vector<uint8_t> rgb(pitch * height);
    uint8_t* out = rgb.data();
    for (const uint32_t word : xrgb) {
        *out++ = static_cast<uint8_t>(word >> 16);
        *out++ = static_cast<uint8_t>(word >> 8);
        *out++ = static_cast<uint8_t>(word);
    }
    // The surface borrows the pixels of rgb and does not free them. rgb is declared first, so it
    // is destroyed after the surface.
    SurfacePtr surface(SDL_CreateRGBSurfaceWithFormatFrom(
        rgb.data(), static_cast<int>(width), static_cast<int>(height), 24, static_cast<int>(pitch),
        SDL_PIXELFORMAT_RGB24));
    if (!surface) raisePlatform(hrOutOfMemory, SDL_GetError());
    if (IMG_SavePNG(surface.get(), path.c_str()) != 0)
        raisePlatform(hrFail, "cannot write " + path + ": " + IMG_GetError());
}

} // namespace kelpa::platform
