/*
 * Blends a mask of coverage bytes into the back buffer in one colour, first landing any clear or
 * sprites still pending so that the mask goes over them.
 */
#include <kelpa/platform/device/blend.hpp>
#include <kelpa/platform/device/device.hpp>

#include <algorithm>

namespace kelpa::d3d {

void Device::blendCoverage(int32_t x, int32_t y, int32_t w, int32_t h, const uint8_t* coverage,
                           int32_t pitch, Color color, const Rect& clip) {
    if (coverage == nullptr || w <= 0 || h <= 0) return;
    Surface& frame = target();
    // 64-bit bounds, so that a mask far off the buffer cannot overflow the arithmetic.
    const int64_t x0 = std::max<int64_t>({x, clip.left, 0});
    const int64_t y0 = std::max<int64_t>({y, clip.top, 0});
    const int64_t x1 = std::min<int64_t>({int64_t{x} + w, clip.right, int64_t{frame.width}});
    const int64_t y1 = std::min<int64_t>({int64_t{y} + h, clip.bottom, int64_t{frame.height}});
    if (x0 >= x1 || y0 >= y1) return;

    const uint32_t ca = alphaOf(color), cr = redOf(color), cg = greenOf(color), cb = blueOf(color);
    if (ca == 0) return;
    for (int64_t py = y0; py < y1; ++py) {
        // What is clipped off the left or top is skipped in the mask too: with x = -3 and x0 = 0,
        // each row is read from its fourth byte.
        const uint8_t* mask = coverage + (py - y) * pitch + (x0 - x);
        uint32_t* out = frame.row(static_cast<uint32_t>(py)) + x0;
        for (int64_t px = x0; px < x1; ++px, ++mask, ++out) {
            // Coverage scales the colour's own alpha: 128 under alpha 128 gives 64.
            const uint32_t a = div255(uint32_t{*mask} * ca);
            if (a == 0) continue;
            *out = blendOver(*out, cr, cg, cb, a);
        }
    }
}

} // namespace kelpa::d3d
