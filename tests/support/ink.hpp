#pragma once
// Reads what was drawn into a back buffer that was cleared to one colour.
#include <kelpa/platform/device/surface.hpp>

#include <algorithm>
#include <cstdint>

namespace kelpa::testing {

struct Ink {
    int64_t pixels = 0;   // how many differ from the background
    int64_t coverage = 0; // sum of their green channel, a measure of stroke weight
    int32_t left = INT32_MAX, top = INT32_MAX, right = -1, bottom = -1; // inclusive box
    int32_t height() const { return bottom < top ? 0 : bottom - top + 1; }
};

inline Ink inkOf(const d3d::Surface& s, uint32_t background, int32_t x0 = 0, int32_t y0 = 0,
                 int32_t x1 = INT32_MAX, int32_t y1 = INT32_MAX) {
    Ink ink;
    x1 = std::min<int32_t>(x1, static_cast<int32_t>(s.width));
    y1 = std::min<int32_t>(y1, static_cast<int32_t>(s.height));
    for (int32_t y = std::max(y0, 0); y < y1; ++y)
        for (int32_t x = std::max(x0, 0); x < x1; ++x) {
            const uint32_t p = s.at(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
            if (p == background) continue;
            ++ink.pixels;
            ink.coverage += (p >> 8) & 0xFF;
            ink.left = std::min(ink.left, x), ink.right = std::max(ink.right, x);
            ink.top = std::min(ink.top, y), ink.bottom = std::max(ink.bottom, y);
        }
    return ink;
}

} // namespace kelpa::testing
