#pragma once
// What the device shares with its sprite kernels, one translation unit per vector reach, each
// built for its own instruction set. Plain data and declarations only: nothing here may make the
// compiler emit code that another translation unit could pick up.
//
// A route's code sits in files of its own, <name>_<route>.cpp, built by CMake with the route's
// flags (cmake/vector_routes.cmake), and defines its kernels in KELPA_ROUTE_NAMESPACE: `native`
// as built for the route's instructions, `emulated` in the copy built once more against SIMDe
// for any processor, which lets the tests hold every route to the slow twins everywhere.
#include <kelpa/platform/device/sprite_command.hpp>

#include <cstddef>
#include <cstdint>

#if defined(KELPA_EMULATED_ROUTE)
#define KELPA_ROUTE_NAMESPACE emulated
#else
#define KELPA_ROUTE_NAMESPACE native
#endif

namespace kelpa::d3d {

// Draws the commands named by indices [first, last) of `commands` into the rows [top, bottom)
// of a frame of `pitch` words, each clipped to those rows, in that order: texel times colour,
// blended by its alpha (blend.hpp), the top byte stored opaque. Every route gives the same pixels.
using BandShader = void(uint32_t* frame, size_t pitch, int32_t top, int32_t bottom,
                        const SpriteCommand* commands, const SpriteIndex* first,
                        const SpriteIndex* last);
using BandKernel = BandShader*;
BandShader shadeBandScalar;
// Each route's (sprite_kernel_<route>.cpp), built for its instructions and against SIMDe.
namespace native {
BandShader shadeBandSse2, shadeBandAvx2, shadeBandAvx512, shadeBandSimd128;
// n words set to `value` with SIMD128's stores: the browser build's clear under sprites.
void fillWordsSimd128(uint32_t* p, size_t n, uint32_t value);
} // namespace native
namespace emulated {
BandShader shadeBandSse2, shadeBandAvx2, shadeBandAvx512;
}

} // namespace kelpa::d3d
