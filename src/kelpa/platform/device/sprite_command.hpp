#pragma once
// What the device's inline sprite path shares with its sprite kernels (sprite_kernel.hpp): the
// vector reach they are built for and one sprite of a batch. Plain data and declarations only:
// the kernels include it too, each built for its own instruction set, so nothing here may make
// the compiler emit code that another translation unit could pick up.
#include <cstddef>
#include <cstdint>
#include <kelpa/common/export.hpp>

namespace kelpa::d3d {

// Vector reach: sprites and triangles alike. The widest the processor has is taken unless
// KELPA_VECTOR asks for another; tests and benchmarks force each. simd128 is WebAssembly's, the
// one route of the browser build beside scalar.
enum class VectorRoute : uint8_t { scalar, sse2, avx2, avx512, simd128 };
inline constexpr VectorRoute kVectorRoutes[] = {VectorRoute::avx512, VectorRoute::avx2,
                                                VectorRoute::sse2, VectorRoute::simd128,
                                                VectorRoute::scalar};
// Whether the processor has the route's instructions and this build its kernels for them.
KELPA_API bool routeAvailable(VectorRoute route);
// Whether this build has the route's kernels built against SIMDe, which run on any processor.
KELPA_API bool routeEmulated(VectorRoute route);
KELPA_API const char* routeName(VectorRoute route);
// The route for this process: chooseVectorRoute (device.hpp) of its KELPA_VECTOR, made once,
// its complaint, if any, written to stderr once.
KELPA_API VectorRoute defaultVectorRoute();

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
