// Rasteriser and pixel pipeline of the triangle path.
//
// Fill rule, the device's one rule (sprites follow it too): pixel centres lie at integer
// coordinates, and a pixel is drawn when its centre lies inside the triangle, or exactly on a
// top edge (horizontal, the inside below it) or a left edge (the inside to its right). A
// centre exactly on a right or bottom edge is not drawn. Two triangles that share an edge
// thus cover each pixel along it exactly once, and a rectangle from (0, 0) to (w, h) covers
// exactly w × h pixels.
//
// Positions are snapped to 1/256 pixel, so edge functions are exact 64-bit integers and the
// rule holds without tolerances. Each row's span is found by stepping, per edge, the exact
// first or last pixel centre inside it (quotient and remainder, no division per row); a small
// triangle whose box is at most four pixels square is tested lane by lane by its block kernel
// instead. Both find the same pixels.
//
// Values: colours, specular and fog are interpolated linearly in screen space, depth too;
// texture coordinates are perspective-correct, u/w, v/w and 1/w interpolated and divided per
// pixel. Colours and depth are planes in fixed point set up once per triangle (TriangleSetup),
// so a pixel's value does not depend on where its span starts: tiles and paths agree.
//
// Per pixel: depth test, stage 0 colour and alpha, specular added, fog, alpha test, blend,
// then the colour write and the depth write (the stencil bits kept). The back buffer keeps no
// alpha: every colour written has 0xFF in its top byte, and the destination alpha a blend
// reads is 1.
//
// referenceSpans below is that pipeline pixel by pixel, read straight from the states; the
// vector kernels (device_pipeline_span.cpp) must give the same pixels, and a test holds them
// to it.
#include <kelpa/platform/device/blend.hpp>
#include <kelpa/platform/device/device_pipeline.hpp>

#include <algorithm>
#include <cmath>
#include <utility>

namespace kelpa::d3d {
namespace {

constexpr int64_t kSub = 256;       // subpixel steps per pixel
constexpr uint32_t kSpanBatch = 64; // spans handed to a kernel at once

constexpr int64_t floorDiv(int64_t n, int64_t d) { // d > 0
    const int64_t q = n / d;
    return (n % d != 0 && n < 0) ? q - 1 : q;
}
constexpr int64_t ceilDiv(int64_t n, int64_t d) {
    return -floorDiv(-n, d);
}

// floor(N / k) for a numerator that changes by a fixed amount per row.
struct EdgeWalk {
    int64_t q = 0, r = 0, sq = 0, sr = 0, k = 1;
    EdgeWalk() = default;
    EdgeWalk(int64_t n, int64_t delta, int64_t divisor)
        : q(floorDiv(n, divisor)), r(n - q * divisor), sq(floorDiv(delta, divisor)),
          sr(delta - sq * divisor), k(divisor) {}
    void step() { // without a branch: which way it goes changes from row to row
        q += sq;
        r += sr;
        const int64_t carry = r >= k;
        q += carry;
        r -= k & -carry;
    }
};

// A double held to a range that converts to int64 safely; values so far out only arise on
// slivers a few pixels wide, whose interior values the clamps of the kernels then hold.
inline int64_t toFixed(double v) {
    constexpr double kLimit = 4.0e18;
    if (!(v > -kLimit)) return v != v ? 0 : -int64_t(kLimit);
    if (!(v < kLimit)) return int64_t(kLimit);
    return static_cast<int64_t>(std::floor(v)); // one instruction where set-up is built for AVX2
}

inline bool compare(uint32_t func, uint32_t value, uint32_t ref) {
    switch (func) {
    case CMP_NEVER:
        return false;
    case CMP_LESS:
        return value < ref;
    case CMP_EQUAL:
        return value == ref;
    case CMP_LESSEQUAL:
        return value <= ref;
    case CMP_GREATER:
        return value > ref;
    case CMP_NOTEQUAL:
        return value != ref;
    case CMP_GREATEREQUAL:
        return value >= ref;
    default:
        return true;
    }
}

inline uint32_t channel(uint32_t c, int shift) {
    return (c >> shift) & 0xFF;
}

inline uint32_t modulate(uint32_t a, uint32_t b) {
    uint32_t out = 0;
    for (int s = 0; s < 32; s += 8)
        out |= div255(channel(a, s) * channel(b, s)) << s;
    return out;
}

inline uint32_t combine(uint32_t op, uint32_t arg1, uint32_t arg2) {
    switch (op) {
    case TOP_SELECTARG1:
        return arg1;
    case TOP_SELECTARG2:
        return arg2;
    default:
        return modulate(arg1, arg2);
    }
}

inline uint32_t replicate(uint32_t a) {
    return a * 0x01010101u;
}

inline uint32_t blendFactor(uint32_t mode, uint32_t src, uint32_t dst) {
    switch (mode) {
    case BLEND_ZERO:
        return 0;
    case BLEND_SRCCOLOR:
        return src;
    case BLEND_INVSRCCOLOR:
        return ~src;
    case BLEND_SRCALPHA:
        return replicate(src >> 24);
    case BLEND_INVSRCALPHA:
        return replicate(255 - (src >> 24));
    case BLEND_DESTALPHA:
        return replicate(dst >> 24);
    case BLEND_INVDESTALPHA:
        return replicate(255 - (dst >> 24));
    case BLEND_DESTCOLOR:
        return dst;
    case BLEND_INVDESTCOLOR:
        return ~dst;
    default:
        return 0xFFFFFFFF; // BLEND_ONE
    }
}

inline uint32_t blend(const PixelState& ps, uint32_t src, uint32_t dst) {
    const uint32_t fs = blendFactor(ps.srcBlend, src, dst),
                   fd = blendFactor(ps.destBlend, src, dst);
    uint32_t out = 0;
    for (int s = 0; s < 32; s += 8) {
        const uint32_t v =
            div255(channel(src, s) * channel(fs, s)) + div255(channel(dst, s) * channel(fd, s));
        out |= std::min(v, 255u) << s;
    }
    return out;
}

// Floor for |f| < 2^23, where every float with a fraction lies.
inline float floorSmall(float f) {
    const float t = static_cast<float>(static_cast<int32_t>(f));
    return t > f ? t - 1.0f : t;
}

// Texel index along one axis for point sampling: the texel under the coordinate.
inline uint32_t texelIndex(float u, uint32_t size, uint32_t mode) {
    constexpr float kBig = 8388608.0f; // beyond this a float has no fraction
    float t;
    if (mode == TADDRESS_CLAMP) {
        t = u > 0.0f ? std::min(u, 1.0f) : 0.0f;
    } else if (!(u > -kBig && u < kBig)) {
        t = 0.0f; // also a NaN
    } else if (mode == TADDRESS_MIRROR) {
        const float h = u * 0.5f;
        t = (h - floorSmall(h)) * 2.0f;
        if (t > 1.0f) t = 2.0f - t;
    } else {
        t = u - floorSmall(u);
    }
    const uint32_t i = static_cast<uint32_t>(t * static_cast<float>(size));
    return std::min(i, size - 1);
}

// One pixel of a triangle by the rules; true when it was written.
bool shadePixel(const PixelState& ps, const TriangleSetup& t, int32_t x, int32_t y) {
    // Offsets from the planes' origin, wrapping like the planes themselves.
    const int64_t ox = x - t.box.x0, oy = y - t.box.y0;
    const auto fx = static_cast<uint32_t>(ox), fy = static_cast<uint32_t>(oy);
    uint32_t& color = ps.color[size_t(y) * ps.pitch + size_t(x)];
    uint32_t d24 = 0;
    if (ps.depth) {
        const uint64_t zFixed =
            t.z + t.zDx * static_cast<uint64_t>(ox) + t.zDy * static_cast<uint64_t>(oy);
        d24 = static_cast<uint32_t>(
            std::clamp(static_cast<int64_t>(zFixed), int64_t{0}, kDepthTop) >> kFixedShift);
        if (!compare(ps.depthFunc, d24, depthOf(ps.depth[size_t(y) * ps.pitch + size_t(x)])))
            return false;
    }
    uint32_t lane[kLanes];
    for (uint32_t k = 0; k < kLanes; ++k) {
        const auto v = static_cast<int32_t>(t.lane[k] + t.laneDx[k] * fx + t.laneDy[k] * fy);
        lane[k] = static_cast<uint32_t>(std::clamp(v, 0, kLaneTop)) >> kFixedShift;
    }
    const uint32_t diffuse = lane[I_A] << 24 | lane[I_R] << 16 | lane[I_G] << 8 | lane[I_B];
    const uint32_t specular =
        ps.specular ? 0xFF000000u | lane[I_SR] << 16 | lane[I_SG] << 8 | lane[I_SB] : 0xFF000000u;
    uint32_t rgb = diffuse & 0xFFFFFF, alpha = diffuse >> 24;
    if (!ps.stageDisabled) {
        uint32_t texel = 0xFFFFFFFF;
        if (ps.texels) {
            const float px = static_cast<float>(ox), py = static_cast<float>(oy);
            float v[3];
            for (int k = 0; k < 3; ++k)
                v[k] = (t.tex[k] + t.texDy[k] * py) + t.texDx[k] * px;
            const float w = 1.0f / v[0];
            const uint32_t tx = texelIndex(v[1] * w, ps.texWidth, ps.addressU);
            const uint32_t ty = texelIndex(v[2] * w, ps.texHeight, ps.addressV);
            texel = ps.texels[size_t{ty} * ps.texWidth + tx];
        }
        const auto arg = [&](uint32_t which) {
            switch (which) {
            case ARG_DIFFUSE:
                return diffuse;
            case ARG_TEXTURE:
                return texel;
            case ARG_FACTOR:
                return ps.textureFactor;
            case ARG_SPECULAR:
                return specular;
            default:
                return 0xFFFFFFFFu;
            }
        };
        rgb = combine(ps.colorOp, arg(ps.colorArg1), arg(ps.colorArg2)) & 0xFFFFFF;
        if (!ps.alphaFromDiffuse)
            alpha = combine(ps.alphaOp, arg(ps.alphaArg1), arg(ps.alphaArg2)) >> 24;
    }
    if (ps.specular) {
        uint32_t sum = 0;
        for (int b = 0; b < 24; b += 8)
            sum |= std::min(channel(rgb, b) + channel(specular, b), 255u) << b;
        rgb = sum;
    }
    if (ps.fog) {
        const uint32_t f = lane[I_FOG], g = 255 - f;
        uint32_t mixed = 0;
        for (int b = 0; b < 24; b += 8)
            mixed |= div255(channel(rgb, b) * f + channel(ps.fogColor, b) * g) << b;
        rgb = mixed;
    }
    if (ps.alphaTest && !compare(ps.alphaFunc, alpha, ps.alphaRef)) return false;
    uint32_t out = alpha << 24 | rgb;
    if (ps.blend) out = blend(ps, out, color | 0xFF000000u);
    color = out | 0xFF000000u;
    if (ps.depth && ps.depthWrite) {
        uint32_t& d = ps.depth[size_t(y) * ps.pitch + size_t(x)];
        d = d24 << 8 | stencilOf(d);
    }
    return true;
}

// Edge (a, b) of a clockwise triangle at pixel (px, py), in 1/256² pixel units: positive
// inside.
int64_t edgeAt(const TriangleSetup& t, int a, int b, int64_t px, int64_t py) {
    const int64_t dx = t.X[b] - t.X[a], dy = t.Y[b] - t.Y[a];
    return dx * (py * kSub - t.Y[a]) - dy * (px * kSub - t.X[a]);
}

// The fill rule for one edge: a centre on the edge counts when the edge is a left edge (it
// runs up the screen) or a top one (horizontal, running right).
bool insideEdge(const TriangleSetup& t, int a, int b, int64_t px, int64_t py) {
    const int64_t e = edgeAt(t, a, b, px, py);
    if (e != 0) return e > 0;
    const int64_t dx = t.X[b] - t.X[a], dy = t.Y[b] - t.Y[a];
    return dy < 0 || (dy == 0 && dx > 0);
}

// The reference: every pixel of the box within `clip` tested against the three edges.
uint64_t rasterReference(const PixelState& ps, const TriangleSetup& t, const PixelRect& clip) {
    uint64_t drawn = 0;
    const int32_t x0 = std::max(t.box.x0, clip.x0), x1 = std::min(t.box.x1, clip.x1);
    const int32_t y0 = std::max(t.box.y0, clip.y0), y1 = std::min(t.box.y1, clip.y1);
    for (int32_t y = y0; y < y1; ++y)
        for (int32_t x = x0; x < x1; ++x)
            if (insideEdge(t, 0, 1, x, y) && insideEdge(t, 1, 2, x, y) && insideEdge(t, 2, 0, x, y))
                drawn += shadePixel(ps, t, x, y);
    return drawn;
}

uint32_t argIndex(uint32_t arg) {
    switch (arg & 0x0F) { // modifier bits are not supported and ignored
    case TA_TEXTURE:
        return ARG_TEXTURE;
    case TA_TFACTOR:
        return ARG_FACTOR;
    case TA_SPECULAR:
        return ARG_SPECULAR;
    default:
        return ARG_DIFFUSE; // current is the diffuse colour at stage 0
    }
}

// Stage 0's operation as a product of two arguments, white (when either is) second.
void asProduct(uint32_t op, uint32_t arg1, uint32_t arg2, uint32_t (&out)[2]) {
    if (op == TOP_SELECTARG1) {
        out[0] = arg1, out[1] = ARG_WHITE;
    } else if (op == TOP_SELECTARG2) {
        out[0] = arg2, out[1] = ARG_WHITE;
    } else {
        out[0] = arg1, out[1] = arg2;
    }
}

void asFactor(uint32_t mode, uint32_t& source, bool& invert) {
    // The back buffer's alpha reads as 255: DESTALPHA is ONE and INVDESTALPHA is ZERO.
    switch (mode) {
    case BLEND_ZERO:
    case BLEND_INVDESTALPHA:
        source = BS_ZERO, invert = false;
        return;
    case BLEND_SRCCOLOR:
    case BLEND_INVSRCCOLOR:
        source = BS_SRC, invert = mode == BLEND_INVSRCCOLOR;
        return;
    case BLEND_SRCALPHA:
    case BLEND_INVSRCALPHA:
        source = BS_SRC_ALPHA, invert = mode == BLEND_INVSRCALPHA;
        return;
    case BLEND_DESTCOLOR:
    case BLEND_INVDESTCOLOR:
        source = BS_DEST, invert = mode == BLEND_INVDESTCOLOR;
        return;
    default: // BLEND_ONE, BLEND_DESTALPHA
        source = BS_ZERO, invert = true;
        return;
    }
}

} // namespace

uint64_t referenceSpans(const PixelState& ps, const TriangleSetup& t, const Span* spans,
                        uint32_t count, int32_t) {
    uint64_t drawn = 0;
    for (uint32_t i = 0; i < count; ++i)
        for (int32_t x = spans[i].x0; x <= spans[i].x1; ++x)
            drawn += shadePixel(ps, t, x, spans[i].y);
    return drawn;
}

// On x86-64 a copy for AVX2 beside the baseline one, taken where the processor has it.
#if defined(__x86_64__)
#define KELPA_AVX2_CLONE __attribute__((target_clones("avx2", "default")))
#else
#define KELPA_AVX2_CLONE
#endif
KELPA_AVX2_CLONE bool setUpTriangle(const ScreenVertex& v0, const ScreenVertex& v1,
                                    const ScreenVertex& v2, const PixelState& ps,
                                    TriangleSetup& t) {
    const PixelRect& viewport = ps.viewport;
    const ScreenVertex* p[3] = {&v0, &v1, &v2};
    const int64_t area = (v1.X - v0.X) * (v2.Y - v0.Y) - (v1.Y - v0.Y) * (v2.X - v0.X);
    if (area == 0) return false;
    if (area < 0) std::swap(p[1], p[2]); // clockwise on screen: inside, every edge is >= 0
    const ScreenVertex &a = *p[0], &b = *p[1], &c = *p[2];
    for (int k = 0; k < 3; ++k) {
        t.X[k] = p[k]->X;
        t.Y[k] = p[k]->Y;
    }
    // Centres in the box: ceil(min) .. floor(max), within the viewport.
    t.box.x0 = int32_t(std::max<int64_t>(ceilDiv(std::min({a.X, b.X, c.X}), kSub), viewport.x0));
    t.box.y0 = int32_t(std::max<int64_t>(ceilDiv(std::min({a.Y, b.Y, c.Y}), kSub), viewport.y0));
    t.box.x1 =
        int32_t(std::min<int64_t>(floorDiv(std::max({a.X, b.X, c.X}), kSub) + 1, viewport.x1));
    t.box.y1 =
        int32_t(std::min<int64_t>(floorDiv(std::max({a.Y, b.Y, c.Y}), kSub) + 1, viewport.y1));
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

uint64_t rasterTriangle(const PixelState& ps, const TriangleSetup& t, const PixelRect& clip) {
    if (ps.reference) return rasterReference(ps, t, clip);
    // Rows whose centres lie between the top and bottom vertex; a row exactly on a bottom
    // edge is not drawn.
    int64_t yTop = std::max(t.box.y0, clip.y0);
    int64_t yBottom = std::min(t.box.y1, clip.y1) - 1;
    for (int e = 0; e < 3; ++e) {
        const int n = (e + 1) % 3;
        if (t.Y[n] == t.Y[e] && t.X[n] < t.X[e])
            yBottom = std::min(yBottom, floorDiv(t.Y[e] - 1, kSub));
    }
    if (yTop > yBottom) return 0;
    const int64_t xMin = std::max(t.box.x0, clip.x0), xMax = std::min(t.box.x1, clip.x1) - 1;
    if (xMin > xMax) return 0;
    // The block kernel takes small boxes of small triangles only: a large one whose box the
    // viewport cuts small has edge values beyond its 32 bits.
    const auto small = [&](const int64_t(&v)[3]) {
        return std::max({v[0], v[1], v[2]}) - std::min({v[0], v[1], v[2]}) <= 8 * kSub;
    };
    if (ps.block && t.box.x1 - t.box.x0 <= 4 && t.box.y1 - t.box.y0 <= ps.blockRows &&
        t.box.x0 >= clip.x0 && t.box.y0 >= clip.y0 && t.box.x1 <= clip.x1 && t.box.y1 <= clip.y1 &&
        small(t.X) && small(t.Y))
        return ps.block(ps, t, clip.x1);

    // Edge function at pixel (px, py): dx * (py * kSub - ya) - dy * (px * kSub - xa)
    //   = C(py) - dy * kSub * px, with C(py) = dx * (py * kSub - ya) + dy * xa.
    // Left edges (running up the screen) bound a row's span from the left, inside from
    // px = ceil(-C / k); right ones from the right, inside up to px = floor((C - 1) / k).
    // Horizontal edges bound neither. Chosen without branches: which way an edge runs changes
    // from triangle to triangle.
    EdgeWalk walk[3];
    bool isLeft[3], isRight[3];
    for (int e = 0; e < 3; ++e) {
        const int n = (e + 1) % 3;
        const int64_t xa = t.X[e], ya = t.Y[e];
        const int64_t dx = t.X[n] - xa, dy = t.Y[n] - ya;
        isLeft[e] = dy < 0;
        isRight[e] = dy > 0;
        const int64_t sign = isLeft[e] ? -1 : 1;
        const int64_t k = sign * dy * kSub + (dy == 0); // any divisor for a horizontal edge
        const int64_t c0 = dx * (yTop * kSub - ya) + dy * xa;
        walk[e] = EdgeWalk(sign * c0 - 1 + (isLeft[e] ? k : 0), sign * dx * kSub, k);
    }
    if (!(isLeft[0] || isLeft[1] || isLeft[2]) || !(isRight[0] || isRight[1] || isRight[2]))
        return 0;

    // Spans go to the kernel in batches, so that it sets up each triangle once per batch.
    Span spans[kSpanBatch];
    uint32_t n = 0;
    uint64_t drawn = 0;
    for (int64_t y = yTop; y <= yBottom; ++y) {
        int64_t xl = xMin, xr = xMax;
        for (int e = 0; e < 3; ++e) {
            xl = isLeft[e] ? std::max(xl, walk[e].q) : xl;
            xr = isRight[e] ? std::min(xr, walk[e].q) : xr;
            walk[e].step();
        }
        if (xl <= xr) {
            spans[n++] = {int32_t(y), int32_t(xl), int32_t(xr)};
            if (n == kSpanBatch) {
                drawn += ps.span(ps, t, spans, n, clip.x1);
                n = 0;
            }
        }
    }
    if (n != 0) drawn += ps.span(ps, t, spans, n, clip.x1);
    return drawn;
}

namespace {

// A pixel whose values are given: flat planes at (x, y).
uint64_t shadeValues(const PixelState& ps, int64_t x, int64_t y, const double* at, double z) {
    if (x < ps.viewport.x0 || x >= ps.viewport.x1 || y < ps.viewport.y0 || y >= ps.viewport.y1)
        return 0;
    TriangleSetup t;
    t.box = {int32_t(x), int32_t(y), int32_t(x) + 1, int32_t(y) + 1};
    constexpr double kOne = 1 << kFixedShift, kHalf = kOne / 2;
    for (uint32_t k = 0; k < kLanes; ++k)
        t.lane[k] = static_cast<uint32_t>(toFixed(at[k] * kOne + kHalf));
    t.z = static_cast<uint64_t>(toFixed(z * kOne + kHalf));
    for (uint32_t k = 0; k < 3; ++k)
        t.tex[k] = static_cast<float>(at[I_Q + k]);
    const Span span{int32_t(y), int32_t(x), int32_t(x)};
    return ps.span(ps, t, &span, 1, ps.viewport.x1); // drawn on the calling thread
}

} // namespace

// Lines step along their longer axis over the pixel centres from the first end up to, but
// not including, the second.
uint64_t rasterLine(const PixelState& ps, const ScreenVertex& a, const ScreenVertex& b) {
    const double ax = a.X / double(kSub), ay = a.Y / double(kSub);
    const double bx = b.X / double(kSub), by = b.Y / double(kSub);
    const bool xMajor = std::fabs(bx - ax) >= std::fabs(by - ay);
    const double from = xMajor ? ax : ay, to = xMajor ? bx : by;
    if (from == to) return 0;
    const double dir = to > from ? 1.0 : -1.0;
    const double len = std::fabs(to - from);
    // Pixel centres m with from <= m < to (or from >= m > to going backwards).
    int64_t first = dir > 0 ? int64_t(std::ceil(from)) : int64_t(std::floor(from));
    int64_t last = dir > 0 ? int64_t(std::ceil(to)) - 1 : int64_t(std::floor(to)) + 1;
    const int64_t lo = xMajor ? ps.viewport.x0 : ps.viewport.y0;
    const int64_t hi = (xMajor ? ps.viewport.x1 : ps.viewport.y1) - 1;
    if (dir > 0) {
        first = std::max(first, lo);
        last = std::min(last, hi);
    } else {
        first = std::min(first, hi);
        last = std::max(last, lo);
    }
    uint64_t drawn = 0;
    const int64_t step = dir > 0 ? 1 : -1;
    for (int64_t m = first; dir > 0 ? m <= last : m >= last; m += step) {
        const double t = std::fabs(double(m) - from) / len;
        const double minor = xMajor ? ay + (by - ay) * t : ax + (bx - ax) * t;
        const int64_t n = int64_t(std::floor(minor + 0.5));
        double at[kInterp];
        for (uint32_t k = 0; k < kInterp; ++k)
            at[k] = a.a[k] + (double(b.a[k]) - a.a[k]) * t;
        drawn += shadeValues(ps, xMajor ? m : n, xMajor ? n : m, at, a.z + (b.z - a.z) * t);
    }
    return drawn;
}

uint64_t rasterPoint(const PixelState& ps, const ScreenVertex& v) {
    double at[kInterp];
    std::copy(v.a, v.a + kInterp, at);
    return shadeValues(ps, floorDiv(v.X + kSub / 2, kSub), floorDiv(v.Y + kSub / 2, kSub), at, v.z);
}

PixelState resolvePixelState(const DeviceState& s, Device::PixelKernels kernels, Surface& target,
                             Surface* depthStencil) {
    const auto& rs = s.renderStates;
    const auto& ts = s.stageStates[0];
    PixelState ps;
    ps.color = target.data();
    ps.pitch = target.width;
    const Viewport& vp = s.viewport;
    ps.viewport.x0 = static_cast<int32_t>(vp.X);
    ps.viewport.y0 = static_cast<int32_t>(vp.Y);
    ps.viewport.x1 =
        static_cast<int32_t>(std::min<uint64_t>(uint64_t{vp.X} + vp.Width, target.width));
    ps.viewport.y1 =
        static_cast<int32_t>(std::min<uint64_t>(uint64_t{vp.Y} + vp.Height, target.height));

    if (depthStencil && rs[RS_ZENABLE] != ZB_FALSE) {
        ps.depth = depthStencil->data();
        ps.depthWrite = rs[RS_ZWRITEENABLE] != 0;
        ps.depthFunc = rs[RS_ZFUNC];
    }

    ps.stageDisabled = ts[TSS_COLOROP] == TOP_DISABLE;
    ps.alphaFromDiffuse = ts[TSS_ALPHAOP] == TOP_DISABLE;
    ps.colorOp = ts[TSS_COLOROP];
    ps.colorArg1 = argIndex(ts[TSS_COLORARG1]);
    ps.colorArg2 = argIndex(ts[TSS_COLORARG2]);
    ps.alphaOp = ts[TSS_ALPHAOP];
    ps.alphaArg1 = argIndex(ts[TSS_ALPHAARG1]);
    ps.alphaArg2 = argIndex(ts[TSS_ALPHAARG2]);
    ps.textureFactor = rs[RS_TEXTUREFACTOR];
    const auto reads = [](uint32_t op, uint32_t a1, uint32_t a2) {
        return (op != TOP_SELECTARG2 && a1 == ARG_TEXTURE) ||
               (op != TOP_SELECTARG1 && a2 == ARG_TEXTURE);
    };
    const bool wantsTexture =
        !ps.stageDisabled &&
        (reads(ps.colorOp, ps.colorArg1, ps.colorArg2) ||
         (!ps.alphaFromDiffuse && reads(ps.alphaOp, ps.alphaArg1, ps.alphaArg2)));
    const Texture* tex = s.textures[0].get();
    if (wantsTexture && tex && !tex->levels.empty() && tex->width() > 0 && tex->height() > 0) {
        ps.texels = tex->levels[0].data();
        ps.texWidth = tex->width();
        ps.texHeight = tex->height();
        ps.addressU = ts[TSS_ADDRESSU];
        ps.addressV = ts[TSS_ADDRESSV];
    }

    ps.specular = rs[RS_SPECULARENABLE] != 0 && rs[RS_LIGHTING] != 0;
    ps.fog = rs[RS_FOGENABLE] != 0 &&
             (rs[RS_FOGTABLEMODE] != FOG_NONE || rs[RS_FOGVERTEXMODE] != FOG_NONE);
    ps.fogColor = rs[RS_FOGCOLOR];
    ps.alphaTest = rs[RS_ALPHATESTENABLE] != 0;
    ps.alphaFunc = rs[RS_ALPHAFUNC];
    ps.alphaRef = rs[RS_ALPHAREF] & 0xFF;
    ps.blend = rs[RS_ALPHABLENDENABLE] != 0;
    ps.srcBlend = rs[RS_SRCBLEND];
    ps.destBlend = rs[RS_DESTBLEND];
    ps.flat = rs[RS_SHADEMODE] == SHADE_FLAT;
    ps.fillMode = rs[RS_FILLMODE];

    // For the vector kernels: without a texture its argument reads white, and a disabled
    // stage passes the diffuse colour and alpha on.
    auto& v = ps.vec;
    if (ps.stageDisabled) {
        v.color[0] = v.alpha[0] = ARG_DIFFUSE;
        v.color[1] = v.alpha[1] = ARG_WHITE;
    } else {
        asProduct(ps.colorOp, ps.colorArg1, ps.colorArg2, v.color);
        if (ps.alphaFromDiffuse) {
            v.alpha[0] = ARG_DIFFUSE, v.alpha[1] = ARG_WHITE;
        } else {
            asProduct(ps.alphaOp, ps.alphaArg1, ps.alphaArg2, v.alpha);
        }
    }
    for (uint32_t* a : {&v.color[0], &v.color[1], &v.alpha[0], &v.alpha[1]})
        if (*a == ARG_TEXTURE && !ps.texels) *a = ARG_WHITE;
    for (uint32_t* pair : {v.color, v.alpha})
        if (pair[0] == ARG_WHITE) std::swap(pair[0], pair[1]);
    // Stage 0 as it is by default: the texture times the diffuse colour, the texture's alpha;
    // without a texture, the diffuse colour, opaque.
    const bool texTimesDiffuse = (v.color[0] == ARG_TEXTURE && v.color[1] == ARG_DIFFUSE) ||
                                 (v.color[0] == ARG_DIFFUSE && v.color[1] == ARG_TEXTURE);
    const bool common =
        ps.texels ? texTimesDiffuse && v.alpha[0] == ARG_TEXTURE && v.alpha[1] == ARG_WHITE
                  : v.color[0] == ARG_DIFFUSE && v.color[1] == ARG_WHITE &&
                        v.alpha[0] == ARG_WHITE && v.alpha[1] == ARG_WHITE;
    ps.diffuseAlpha = !common;
    asFactor(ps.srcBlend, v.srcFactor, v.srcInvert);
    asFactor(ps.destBlend, v.destFactor, v.destInvert);

    const uint32_t features = (ps.depth ? F_DEPTH : 0u) | (ps.texels ? F_TEXTURE : 0u) |
                              (ps.specular ? F_SPECULAR : 0u) | (ps.fog ? F_FOG : 0u) |
                              (ps.blend ? F_BLEND : 0u);
    // A processor without AVX2 walks the edges like the others and shades with the reference.
    using K = Device::PixelKernels;
    VectorKernels fast;
    if (kernels == K::widest) fast = avx512Kernels(features, common);
    if (kernels != K::reference && !fast.span) fast = avx2Kernels(features, common);
    ps.reference = kernels == K::reference;
    ps.span = fast.span ? fast.span : referenceSpans;
    ps.block = fast.block;
    ps.blockRows = fast.blockRows;
    return ps;
}

} // namespace kelpa::d3d
