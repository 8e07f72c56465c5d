#include <kelpa/platform/image/image_codec.hpp>

#include <kelpa/common/errors.hpp>

#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

// libjpeg's headers want <cstdio> before them, and jerror.h wants jpeglib.h.
// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

namespace kelpa::platform {
namespace {

[[noreturn]] void refuse(const std::string& why) {
    raisePlatform(hrInvalidData, why);
}

// ---- JPEG, through libjpeg ----

// A progressive JPEG may have any number of scans, and a scan of a few bytes can visit every
// block of the image. Each scan is charged its blocks times (the coefficients it covers + 16:
// visiting a block costs about what sixteen coefficients do). The largest images' usual scans
// come to about a tenth of this budget; the budget itself is spent in about a third of a second.
constexpr uint64_t kBlockVisitCost = 16;
constexpr uint64_t kMaxScanWork = uint64_t{1} << 30;
// Arithmetic decoding costs about this many times what Huffman decoding does for the same
// coefficients (measured on dense data), so its scans are charged that much more.
constexpr uint64_t kArithmeticCost = 3;

// Warnings after which the pixels are missing or garbage: such a file is refused, not shown
// with grey or smeared parts.
bool spoilsPixels(int code) {
    switch (code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_MUST_RESYNC:
    case JWRN_HUFF_BAD_CODE:
#ifdef D_ARITH_CODING_SUPPORTED
    case JWRN_ARITH_BAD_CODE:
#endif
        return true;
    default:
        return false;
    }
}

// One libjpeg decompressor. libjpeg reports errors by calling back; the callbacks store the
// reason and jump back into step(), so no C++ frame is ever unwound by the jump.
struct JpegReader {
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    jpeg_progress_mgr progress{};
    std::jmp_buf jump{};
    char reason[JMSG_LENGTH_MAX + 64] = {};
    int scan = 0;
    uint64_t work = 0;
    // The lowest bit of each coefficient of each component that the scans so far have given,
    // or -1: a scan may give a coefficient once and then refine it a bit at a time, never give
    // it again, so that no file decodes the same coefficients over and over.
    int8_t given[MAX_COMPONENTS][DCTSIZE2];

    explicit JpegReader(std::span<const uint8_t> bytes) {
        info.err = jpeg_std_error(&errors);
        errors.error_exit = onError;
        errors.emit_message = onMessage;
        info.client_data = this;
        std::memset(given, -1, sizeof given);
        const bool created = step([&] {
            jpeg_create_decompress(&info);
            info.client_data = this;
            jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
        });
        if (!created) fail();
    }
    ~JpegReader() { jpeg_destroy_decompress(&info); }
    JpegReader(const JpegReader&) = delete;
    JpegReader& operator=(const JpegReader&) = delete;

    // Runs libjpeg calls; false when one of them failed. `f` must hold nothing that needs
    // destroying while it is inside libjpeg.
    template <class F> bool step(F&& f) {
        if (setjmp(jump)) return false;
        f();
        return true;
    }
    [[noreturn]] void fail() const { refuse(std::string("JPEG: ") + reason); }

    static JpegReader& of(j_common_ptr c) { return *static_cast<JpegReader*>(c->client_data); }
    [[noreturn]] static void stop(j_common_ptr c) {
        JpegReader& r = of(c);
        if (r.errors.msg_code == JERR_NO_BACKING_STORE)
            std::snprintf(r.reason, sizeof r.reason, "%s this large needs more memory than allowed",
                          r.info.progressive_mode ? "a progressive image"
                                                  : "an image stored in several scans");
        else
            (*c->err->format_message)(c, r.reason);
        std::longjmp(r.jump, 1);
    }
    static void onError(j_common_ptr c) { stop(c); }
    static void onMessage(j_common_ptr c, int level) {
        if (level < 0 && spoilsPixels(c->err->msg_code)) stop(c);
    }
    static void onProgress(j_common_ptr c) {
        JpegReader& r = of(c);
        const jpeg_decompress_struct& d = r.info;
        if (d.input_scan_number == r.scan) return;
        r.scan = d.input_scan_number;
        uint64_t blocks = 0;
        const int first = std::clamp(d.Ss, 0, DCTSIZE2 - 1),
                  last = std::clamp(d.Se, first, DCTSIZE2 - 1);
        for (int i = 0; i < d.comps_in_scan; ++i) {
            const jpeg_component_info& c = *d.cur_comp_info[i];
            blocks += uint64_t{c.width_in_blocks} * c.height_in_blocks;
            if (c.component_index < 0 || c.component_index >= MAX_COMPONENTS) continue;
            int8_t* bits = r.given[c.component_index];
            for (int k = first; k <= last; ++k) {
                const bool again = d.Ah == 0 ? bits[k] >= 0 : bits[k] != d.Ah;
                if (again) {
                    std::snprintf(r.reason, sizeof r.reason,
                                  "scan %d gives again what earlier scans gave", r.scan);
                    std::longjmp(r.jump, 1);
                }
                bits[k] = static_cast<int8_t>(d.Al);
            }
        }
        r.work += blocks * (kBlockVisitCost + static_cast<uint64_t>(last - first + 1)) *
                  (d.arith_code ? kArithmeticCost : 1);
        if (r.work > kMaxScanWork) {
            std::snprintf(r.reason, sizeof r.reason, "too many scans to decode in time (%d so far)",
                          r.scan);
            std::longjmp(r.jump, 1);
        }
    }
};

uint8_t mulDiv255(unsigned a, unsigned b) {
    return static_cast<uint8_t>((a * b + 127) / 255);
}

DecodedImage decodeJpeg(std::vector<uint8_t> bytes, const DecodeLimits& limits) {
    JpegReader r(bytes);
    jpeg_decompress_struct& info = r.info;
    if (!r.step([&] { jpeg_read_header(&info, TRUE); })) r.fail();
    checkImageSize(info.image_width, info.image_height, limits.maxSide);

    bool ink = false;
    switch (info.jpeg_color_space) {
    case JCS_GRAYSCALE:
    case JCS_YCbCr:
    case JCS_RGB:
        info.out_color_space = JCS_EXT_BGRA; // the bytes of an ARGB word, alpha 255
        break;
    case JCS_CMYK:
    case JCS_YCCK:
        info.out_color_space = JCS_CMYK; // converted below; libjpeg turns YCCK into CMYK
        ink = true;
        break;
    default:
        refuse("JPEG with " + std::to_string(info.num_components) +
               " colour components of unknown meaning");
    }
    // Progressive images keep every coefficient; libjpeg refuses (no backing store) when they
    // would take more than what is left of the working memory after the file itself.
    const uint64_t left =
        limits.workingBytes > bytes.size() ? limits.workingBytes - bytes.size() : 1;
    info.mem->max_memory_to_use = static_cast<long>(left);
    r.progress.progress_monitor = JpegReader::onProgress;
    info.progress = &r.progress;
    if (!r.step([&] { jpeg_start_decompress(&info); })) r.fail();

    DecodedImage out;
    out.width = info.output_width;
    out.height = info.output_height;
    checkImageSize(out.width, out.height, limits.maxSide);
    // Rows are added as they decode, so a file that stops early has cost only what it held.
    out.argb.reserve(size_t{out.width} * out.height);
    std::vector<uint8_t> inkRow(ink ? size_t{out.width} * 4 : 0);
    const bool decoded = r.step([&] {
        while (info.output_scanline < info.output_height) {
            out.argb.resize(out.argb.size() + out.width);
            uint32_t* row = out.argb.data() + out.argb.size() - out.width;
            JSAMPROW into = ink ? inkRow.data() : reinterpret_cast<JSAMPROW>(row);
            if (jpeg_read_scanlines(&info, &into, 1) != 1) continue;
            if (!ink) continue;
            // CMYK as Adobe's applications write it, inverted: 255 is no ink.
            for (uint32_t x = 0; x < out.width; ++x) {
                const uint8_t* p = &inkRow[4 * size_t{x}];
                row[x] = 0xFF000000u | uint32_t{mulDiv255(p[0], p[3])} << 16 |
                         uint32_t{mulDiv255(p[1], p[3])} << 8 | mulDiv255(p[2], p[3]);
            }
        }
        jpeg_finish_decompress(&info);
    });
    if (!decoded) r.fail();
    return out;
}

// ---- PNG, through libpng ----

// libpng's progressive reader, fed the file: it stops inflating once the image's rows are
// complete, where reading the file as a whole would inflate whatever compressed data follows
// them (a megabyte of it can hold a gigabyte of zeros). Rows go straight into the texels.
struct PngReader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::jmp_buf jump{};
    char reason[256] = {};
    DecodedImage* out = nullptr;
    bool done = false; // IEND reached, every row decoded

    PngReader() {
        png = png_create_read_struct(PNG_LIBPNG_VER_STRING, this, onError, onWarning);
        if (png) info = png_create_info_struct(png);
        if (!info) raisePlatform(hrOutOfMemory, "PNG: no memory for the decoder");
    }
    ~PngReader() { png_destroy_read_struct(&png, &info, nullptr); }
    PngReader(const PngReader&) = delete;
    PngReader& operator=(const PngReader&) = delete;

    template <class F> bool step(F&& f) {
        if (setjmp(jump)) return false;
        f();
        return true;
    }

    static PngReader& of(png_structp p) { return *static_cast<PngReader*>(png_get_error_ptr(p)); }
    [[noreturn]] static void onError(png_structp p, png_const_charp message) {
        PngReader& r = of(p);
        std::snprintf(r.reason, sizeof r.reason, "PNG: %s", message);
        std::longjmp(r.jump, 1);
    }
    static void onWarning(png_structp, png_const_charp) {}

    static void onInfo(png_structp p, png_infop info) {
        PngReader& r = *static_cast<PngReader*>(png_get_progressive_ptr(p));
        png_uint_32 w = 0, h = 0;
        int depth = 0, colour = 0, interlace = 0;
        png_get_IHDR(p, info, &w, &h, &depth, &colour, &interlace, nullptr, nullptr);
        if (w != r.out->width || h != r.out->height) png_error(p, "IHDR changed while reading");
        // Whatever the kind of image, the rows come out as the bytes of ARGB words: B, G, R, A.
        png_set_expand(p); // palettes and low bit depths to 8 bits, tRNS to alpha
        png_set_strip_16(p);
        png_set_gray_to_rgb(p);
        png_set_filler(p, 0xFF, PNG_FILLER_AFTER);
        png_set_bgr(p);
        png_set_interlace_handling(p);
        png_read_update_info(p, info);
        if (png_get_rowbytes(p, info) != size_t{w} * 4) png_error(p, "unexpected row size");
    }
    static void onRow(png_structp p, png_bytep row, png_uint_32 y, int) {
        PngReader& r = *static_cast<PngReader*>(png_get_progressive_ptr(p));
        if (y >= r.out->height) return;
        auto* texels = reinterpret_cast<png_bytep>(r.out->argb.data() + size_t{y} * r.out->width);
        png_progressive_combine_row(p, texels, row); // a row the pass leaves alone is null
    }
    // libpng reaches IEND only after every row: too little image data fails before.
    static void onEnd(png_structp p, png_infop) {
        static_cast<PngReader*>(png_get_progressive_ptr(p))->done = true;
    }
};

DecodedImage decodePng(std::vector<uint8_t> bytes, const DecodeLimits& limits) {
    constexpr std::size_t kIhdrEnd = 8 + 8 + 13;
    constexpr std::size_t kFeed = 64 << 10;
    if (bytes.size() < kIhdrEnd) refuse("PNG without its IHDR header");
    auto be32 = [&](std::size_t at) {
        return uint32_t{bytes[at]} << 24 | uint32_t{bytes[at + 1]} << 16 |
               uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
    };
    DecodedImage out;
    out.width = be32(16);
    out.height = be32(20);
    checkImageSize(out.width, out.height, limits.maxSide);
    // The texels are zero until their rows arrive; interlaced images fill them in passes.
    out.argb.assign(size_t{out.width} * out.height, 0);

    PngReader r;
    r.out = &out;
    const bool fed = r.step([&] {
        // Damaged image data is an error, not a warning after which rows stay black.
        png_set_benign_errors(r.png, 0);
        png_set_user_limits(r.png, limits.maxSide, limits.maxSide);
        png_set_chunk_malloc_max(r.png, static_cast<png_alloc_size_t>(limits.workingBytes / 8));
        png_set_progressive_read_fn(r.png, &r, PngReader::onInfo, PngReader::onRow,
                                    PngReader::onEnd);
        for (std::size_t at = 0; at < bytes.size() && !r.done; at += kFeed)
            png_process_data(r.png, r.info, bytes.data() + at, std::min(kFeed, bytes.size() - at));
    });
    if (!fed) refuse(r.reason);
    if (!r.done) refuse("PNG cut short: no IEND chunk");
    return out;
}

// ---- BMP and Targa, through SDL2_image ----

// No single allocation while decoding may exceed what the largest texture needs (with room for
// a decoder's working copy); SDL's own allocations pass through here.
size_t allocationCap = 0;
SDL_malloc_func baseMalloc;
SDL_calloc_func baseCalloc;
SDL_realloc_func baseRealloc;
SDL_free_func baseFree;
void* cappedMalloc(size_t n) {
    return n > allocationCap ? nullptr : baseMalloc(n);
}
void* cappedCalloc(size_t n, size_t size) {
    return size != 0 && n > allocationCap / size ? nullptr : baseCalloc(n, size);
}
void* cappedRealloc(void* p, size_t n) {
    return n > allocationCap ? nullptr : baseRealloc(p, n);
}

void capDecoderAllocations(uint32_t maxSide) {
    allocationCap = size_t{maxSide} * maxSide * 4 * 2;
    // The capped functions call the ones SDL had, so memory from before stays compatible.
    static const bool installed = [] {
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

RwPtr openBytes(std::span<const uint8_t> bytes) {
    RwPtr rw(SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size())));
    if (!rw) refuse(SDL_GetError());
    return rw;
}

const char* typeName(ImageFormat f) {
    switch (f) {
    case ImageFormat::bmp:
        return "BMP";
    case ImageFormat::png:
        return "PNG";
    case ImageFormat::targa:
        return "TGA";
    case ImageFormat::jpeg:
    case ImageFormat::unknown:
        break;
    }
    return nullptr;
}

DecodedImage decodeWithSdl(std::vector<uint8_t> bytes, ImageFormat format,
                           const DecodeLimits& limits) {
    const char* type = typeName(format);
    if (!type) refuse("not an image format textures are made from");
    capDecoderAllocations(limits.maxSide);
    SurfacePtr decoded(IMG_LoadTyped_RW(openBytes(bytes).release(), 1, type));
    // Each step lets go of what the next no longer needs: the file, then the decoded surface.
    std::vector<uint8_t>().swap(bytes);
    if (!decoded) refuse(IMG_GetError());
    checkImageSize(decoded->w, decoded->h, limits.maxSide);
    SurfacePtr argb(SDL_ConvertSurfaceFormat(decoded.get(), SDL_PIXELFORMAT_ARGB8888, 0));
    decoded.reset();
    if (!argb) raisePlatform(hrOutOfMemory, SDL_GetError());

    DecodedImage out;
    out.width = static_cast<uint32_t>(argb->w);
    out.height = static_cast<uint32_t>(argb->h);
    out.argb.resize(size_t{out.width} * out.height);
    const bool lock = SDL_MUSTLOCK(argb.get());
    if (lock) SDL_LockSurface(argb.get());
    for (uint32_t y = 0; y < out.height; ++y)
        std::memcpy(out.argb.data() + size_t{y} * out.width,
                    static_cast<const uint8_t*>(argb->pixels) + size_t{y} * argb->pitch,
                    size_t{out.width} * 4);
    if (lock) SDL_UnlockSurface(argb.get());
    return out;
}

} // namespace

void checkImageSize(int64_t width, int64_t height, uint32_t maxSide) {
    if (width <= 0 || height <= 0 || width > maxSide || height > maxSide)
        refuse("image of " + std::to_string(width) + " x " + std::to_string(height) +
               " texels; textures are 1 to " + std::to_string(maxSide) + " on a side");
}

ImageFormat sniffImageFormat(std::span<const uint8_t> bytes, bool targaByName) {
    if (bytes.empty()) return ImageFormat::unknown;
    RwPtr rw = openBytes(bytes);
    if (IMG_isBMP(rw.get())) return ImageFormat::bmp;
    if (IMG_isPNG(rw.get())) return ImageFormat::png;
    // A JPEG by its start-of-image marker alone (SDL looks for a scan as well), so that a file
    // cut before its first scan is refused by the JPEG decoder, with its reason.
    if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF)
        return ImageFormat::jpeg;
    return targaByName ? ImageFormat::targa : ImageFormat::unknown;
}

void readJpegSize(std::span<const uint8_t> bytes, uint32_t& width, uint32_t& height) {
    JpegReader r(bytes);
    if (!r.step([&] { jpeg_read_header(&r.info, TRUE); })) r.fail();
    width = r.info.image_width;
    height = r.info.image_height;
}

DecodedImage decodeImage(std::vector<uint8_t> bytes, ImageFormat format,
                         const DecodeLimits& limits) {
    if (format == ImageFormat::jpeg) return decodeJpeg(std::move(bytes), limits);
    if (format == ImageFormat::png) return decodePng(std::move(bytes), limits);
    return decodeWithSdl(std::move(bytes), format, limits);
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
    SurfacePtr surface(SDL_CreateRGBSurfaceWithFormatFrom(
        rgb.data(), static_cast<int>(width), static_cast<int>(height), 24, static_cast<int>(pitch),
        SDL_PIXELFORMAT_RGB24));
    if (!surface) raisePlatform(hrOutOfMemory, SDL_GetError());
    if (IMG_SavePNG(surface.get(), path.c_str()) != 0)
        raisePlatform(hrFail, "cannot write " + path + ": " + IMG_GetError());
}

} // namespace kelpa::platform
