#pragma once
// What the device shares with its sprite kernels, one translation unit per vector reach, each
// built for its own instruction set. Plain data and declarations only: nothing here may make the
// compiler emit code that another translation unit could pick up.
#include <cstddef>
#include <cstdint>

namespace kelpa::d3d {

// Vector reach, narrowest first. The widest the processor has is taken unless KELPA_VECTOR
// (scalar, sse2, avx2 or avx512) asks for a narrower one; tests and benchmarks force each.
enum class VectorRoute : uint8_t { scalar, sse2, avx2, avx512 };
bool routeAvailable(VectorRoute route);
VectorRoute defaultVectorRoute();
const char* routeName(VectorRoute route);

// One unscaled sprite of a batch: the clipped destination rectangle and the texel under its
// top-left pixel. Sizes fit the back-buffer limit (kMaxBackBufferSize).
struct SpriteCommand {
    const uint32_t* texels; // the texel of pixel (x0, y0)
    uint32_t texPitch;      // words from one texel row to the next
    uint32_t color;         // tint and alpha, ARGB
    int16_t x0, y0;
    uint16_t w, h;
};

// Draws the commands named by indices [first, last) of `commands` into the rows [top, bottom)
// of a frame of `pitch` words, each clipped to those rows, in that order: texel times colour,
// blended by its alpha (blend.hpp), the top byte stored opaque. Every route gives the same pixels.
using SpriteIndex = uint16_t; // a batch is bounded (Device::kBatchLimit) so that its indices fit
using BandKernel = void (*)(uint32_t* frame, size_t pitch, int32_t top, int32_t bottom,
                            const SpriteCommand* commands, const SpriteIndex* first,
                            const SpriteIndex* last);
void shadeBandScalar(uint32_t* frame, size_t pitch, int32_t top, int32_t bottom,
                     const SpriteCommand* commands, const SpriteIndex* first,
                     const SpriteIndex* last);
void shadeBandSse2(uint32_t* frame, size_t pitch, int32_t top, int32_t bottom,
                   const SpriteCommand* commands, const SpriteIndex* first,
                   const SpriteIndex* last);
void shadeBandAvx2(uint32_t* frame, size_t pitch, int32_t top, int32_t bottom,
                   const SpriteCommand* commands, const SpriteIndex* first,
                   const SpriteIndex* last);
void shadeBandAvx512(uint32_t* frame, size_t pitch, int32_t top, int32_t bottom,
                     const SpriteCommand* commands, const SpriteIndex* first,
                     const SpriteIndex* last);

} // namespace kelpa::d3d
