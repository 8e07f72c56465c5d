#pragma once
// Packed 32-bit ARGB colour: alpha in the top byte, then red, green, blue.
#include <cstdint>

namespace kelpa {

using Color = uint32_t;

// Components are masked to 8 bits before they are packed.
constexpr Color colorArgb(int32_t a, int32_t r, int32_t g, int32_t b) {
    return (static_cast<uint32_t>(a & 0xFF) << 24) | (static_cast<uint32_t>(r & 0xFF) << 16) |
           (static_cast<uint32_t>(g & 0xFF) << 8) | static_cast<uint32_t>(b & 0xFF);
}
constexpr Color colorXrgb(int32_t r, int32_t g, int32_t b) {
    return colorArgb(0xFF, r, g, b);
}

constexpr uint32_t alphaOf(Color c) {
    return c >> 24;
}
constexpr uint32_t redOf(Color c) {
    return (c >> 16) & 0xFF;
}
constexpr uint32_t greenOf(Color c) {
    return (c >> 8) & 0xFF;
}
constexpr uint32_t blueOf(Color c) {
    return c & 0xFF;
}

} // namespace kelpa
