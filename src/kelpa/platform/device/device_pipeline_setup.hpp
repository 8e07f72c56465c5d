#pragma once
// Triangle set-up, shared by the raster stage (device_pipeline_raster.cpp) and the set-up built
// for AVX2 (device_pipeline_setup_avx2.cpp), whose floors are one instruction. Everything here
// is internal to the file that includes it, and uses no library code: a copy built for AVX2
// must leave nothing that another file could pick up.
#include <kelpa/platform/device/device_pipeline.hpp>

#include <cmath>
#include <cstdint>

namespace kelpa::d3d {
namespace {

constexpr int64_t kSub = 256; // subpixel steps per pixel

constexpr int64_t floorDiv(int64_t n, int64_t d) { // d > 0
    const int64_t q = n / d;
    return (n % d != 0 && n < 0) ? q - 1 : q;
}
constexpr int64_t ceilDiv(int64_t n, int64_t d) {
    return -floorDiv(-n, d);
}

constexpr int64_t min2(int64_t a, int64_t b) {
    return a < b ? a : b;
}
constexpr int64_t max2(int64_t a, int64_t b) {
    return a < b ? b : a;
}

// A double held to a range that converts to int64 safely; values so far out only arise on
// slivers a few pixels wide, whose interior values the clamps of the kernels then hold.
inline int64_t toFixed(double v) {
    constexpr double kLimit = 4.0e18;
    if (!(v > -kLimit)) return v != v ? 0 : -int64_t(kLimit);
    if (!(v < kLimit)) return int64_t(kLimit);
    return static_cast<int64_t>(std::floor(v)); // one instruction where set-up is built for AVX2
}

// Fills `t` as setUpTriangle.
inline bool setUp(const ScreenVertex& v0, const ScreenVertex& v1, const ScreenVertex& v2,
                  const PixelState& ps, TriangleSetup& t) {
    const PixelRect& viewport = ps.viewport;
    const ScreenVertex* p[3] = {&v0, &v1, &v2};
    const int64_t area = (v1.X - v0.X) * (v2.Y - v0.Y) - (v1.Y - v0.Y) * (v2.X - v0.X);
    if (area == 0) return false;
    if (area < 0) p[1] = &v2, p[2] = &v1; // clockwise on screen: inside, every edge is >= 0
    const ScreenVertex &a = *p[0], &b = *p[1], &c = *p[2];
    for (int k = 0; k < 3; ++k) {
        t.X[k] = p[k]->X;
        t.Y[k] = p[k]->Y;
    }
    // Centres in the box: ceil(min) .. floor(max), within the viewport.
    t.box.x0 = int32_t(max2(ceilDiv(min2(min2(a.X, b.X), c.X), kSub), viewport.x0));
    t.box.y0 = int32_t(max2(ceilDiv(min2(min2(a.Y, b.Y), c.Y), kSub), viewport.y0));
    t.box.x1 = int32_t(min2(floorDiv(max2(max2(a.X, b.X), c.X), kSub) + 1, viewport.x1));
    t.box.y1 = int32_t(min2(floorDiv(max2(max2(a.Y, b.Y), c.Y), kSub) + 1, viewport.y1));
    if (t.box.x0 >= t.box.x1 || t.box.y0 >= t.box.y1) return false;

    // Plane of each value over the snapped positions, in pixels, from the box's corner.
    const double dx1 = double(b.X - a.X) / kSub, dy1 = double(b.Y - a.Y) / kSub;
    const double dx2 = double(c.X - a.X) / kSub, dy2 = double(c.Y - a.Y) / kSub;
    const double inv = 1.0 / (dx1 * dy2 - dy1 * dx2);
    const double ox = t.box.x0 - double(a.X) / kSub, oy = t.box.y0 - double(a.Y) / kSub;
    struct Plane {
        double at, dx, dy; // at the box's corner, and per pixel
    };
    const auto plane = [&](double f0, double f1, double f2) {
        const double e1 = f1 - f0, e2 = f2 - f0;
        const double gx = (e1 * dy2 - e2 * dy1) * inv, gy = (e2 * dx1 - e1 * dx2) * inv;
        return Plane{f0 + gx * ox + gy * oy, gx, gy};
    };
    // Only the values the draw reads; the others stay zero.
    constexpr double kOne = 1 << kFixedShift, kHalf = kOne / 2;
    const uint32_t lanes =
        0x07 | (ps.diffuseAlpha ? 0x08 : 0) | (ps.specular ? 0x70 : 0) | (ps.fog ? 0x80 : 0);
    for (uint32_t k = 0; k < kLanes; ++k) {
        if (!(lanes & (1u << k))) {
            t.lane[k] = t.laneDx[k] = t.laneDy[k] = 0;
            continue;
        }
        const Plane pl = plane(a.a[k], b.a[k], c.a[k]);
        t.lane[k] = static_cast<uint32_t>(toFixed(pl.at * kOne + kHalf));
        t.laneDx[k] = static_cast<uint32_t>(toFixed(pl.dx * kOne + 0.5));
        t.laneDy[k] = static_cast<uint32_t>(toFixed(pl.dy * kOne + 0.5));
    }
    if (ps.depth) {
        const Plane z = plane(a.z, b.z, c.z);
        t.z = static_cast<uint64_t>(toFixed(z.at * kOne + kHalf));
        t.zDx = static_cast<uint64_t>(toFixed(z.dx * kOne + 0.5));
        t.zDy = static_cast<uint64_t>(toFixed(z.dy * kOne + 0.5));
    }
    if (ps.texels) {
        for (uint32_t k = 0; k < 3; ++k) {
            const Plane pl = plane(a.a[I_Q + k], b.a[I_Q + k], c.a[I_Q + k]);
            t.tex[k] = static_cast<float>(pl.at);
            t.texDx[k] = static_cast<float>(pl.dx);
            t.texDy[k] = static_cast<float>(pl.dy);
        }
    }
    return true;
}

} // namespace
} // namespace kelpa::d3d
