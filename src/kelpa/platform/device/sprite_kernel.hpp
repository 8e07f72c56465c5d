#pragma once
// What the device shares with its sprite kernels, one translation unit per vector reach, each
// built for its own instruction set. Plain data and declarations only: nothing here may make the
// compiler emit code that another translation unit could pick up.
#include <kelpa/platform/device/sprite_command.hpp>

#include <cstddef>
#include <cstdint>

namespace kelpa::d3d {

// Draws the commands named by indices [first, last) of `commands` into the rows [top, bottom)
// of a frame of `pitch` words, each clipped to those rows, in that order: texel times colour,
// blended by its alpha (blend.hpp), the top byte stored opaque. Every route gives the same pixels.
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
// n words set to `value` with SIMD128's stores: the browser build's clear under sprites.
void fillWordsSimd128(uint32_t* p, size_t n, uint32_t value);
void shadeBandSimd128(uint32_t* frame, size_t pitch, int32_t top, int32_t bottom,
                      const SpriteCommand* commands, const SpriteIndex* first,
                      const SpriteIndex* last);
void shadeBandAvx512(uint32_t* frame, size_t pitch, int32_t top, int32_t bottom,
                     const SpriteCommand* commands, const SpriteIndex* first,
                     const SpriteIndex* last);

} // namespace kelpa::d3d
