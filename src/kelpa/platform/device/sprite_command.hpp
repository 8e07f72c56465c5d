#pragma once
// What the device's inline sprite path shares with its sprite kernels (sprite_kernel.hpp): the
// vector reach they are built for and one sprite of a batch. Plain data and declarations only:
// the kernels include it too, each built for its own instruction set, so nothing here may make
// the compiler emit code that another translation unit could pick up.
#include <cstddef>
#include <cstdint>
#include <kelpa/common/export.hpp>

namespace kelpa::d3d {

// Vector reach, narrowest first. The widest the processor has is taken unless KELPA_VECTOR
// (scalar, sse2, avx2 or avx512) asks for a narrower one; tests and benchmarks force each.
// simd128 is WebAssembly's, the one route of the browser build beside scalar.
enum class VectorRoute : uint8_t { scalar, sse2, avx2, avx512, simd128 };
KELPA_API bool routeAvailable(VectorRoute route);
KELPA_API VectorRoute defaultVectorRoute();
KELPA_API const char* routeName(VectorRoute route);

// One unscaled sprite of a batch: the clipped destination rectangle and the texel under its
// top-left pixel. Sizes fit the back-buffer limit (kMaxBackBufferSize).
struct SpriteCommand {
    const uint32_t* texels; // the texel of pixel (x0, y0)
    uint32_t texPitch;      // words from one texel row to the next
    uint32_t color;         // tint and alpha, ARGB
    int16_t x0, y0;
    uint16_t w, h;
};

using SpriteIndex = uint16_t; // a batch is bounded (Device::kBatchLimit) so that its indices fit

} // namespace kelpa::d3d
