#pragma once
// Small stateless helpers shared by the window, the graphics core and the resources.
#include <kelpa/common/export.hpp>
#include <kelpa/common/geometry.hpp>
#include <kelpa/common/numeric.hpp>
#include <kelpa/platform/os/gdi.hpp>

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <span>

namespace kelpa {

// Both horizontal values come first.
constexpr Rect makeRect(i16 x1, i16 x2, i16 y1, i16 y2) {
    return Rect{x1, y1, x2, y2};
}
constexpr Vec2 makeVec2(float x, float y) {
    return Vec2{x, y};
}

// Divides by 180, then multiplies by this decimal value of pi; one rounding at the end.
inline float degToRad(float deg) {
    return f32(static_cast<double>(deg) / 180.0 * 3.14159265358979);
}

// The first smallest value; equal values never replace the choice.
template <class T> T minOf(std::span<const T> values) {
    if (values.empty()) raise(errSubscript);
    T choice = values[0];
    for (std::size_t i = 1; i < values.size(); ++i)
        if (choice > values[i]) choice = values[i];
    return choice;
}
template <class T, class... Rest>
requires(std::convertible_to<Rest, T>&&...) T minOf(T first, Rest... rest) {
    const T all[] = {first, static_cast<T>(rest)...};
    return minOf<T>(std::span<const T>(all));
}

// Index of the first largest element. The loop counter is 16-bit, so an array longer than
// 32768 elements overflows; an array of one element (or none) is not read.
KELPA_API int32_t maxIndex(std::span<const int32_t> values);

// The font selected into a device context; 0 when the context is unknown or holds none.
KELPA_API platform::GdiHandle getFontHandle(platform::GdiHandle hdc);

} // namespace kelpa
