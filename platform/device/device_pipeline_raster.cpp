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
// first or last pixel centre inside it (quotient and remainder, no division per row). Along a
// span, depth, 1/w, colours, fog and u/w, v/w step by their per-pixel increments; the one
// division per pixel is 1/(1/w) for perspective-correct texture coordinates.
//
// Per pixel: depth test, stage 0 colour and alpha, specular added, fog, alpha test, blend,
// then the colour write and the depth write (the stencil bits kept).
#include "platform/device/blend.hpp"
#include "platform/device/device_pipeline.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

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

// floor(N / k) for a numerator that changes by a fixed amount per row.
struct EdgeWalk {
    int64_t q = 0, r = 0, sq = 0, sr = 0, k = 1;
    EdgeWalk() = default;
    EdgeWalk(int64_t n, int64_t delta, int64_t divisor)
        : q(floorDiv(n, divisor)), r(n - q * divisor), sq(floorDiv(delta, divisor)),
          sr(delta - sq * divisor), k(divisor) {}
    void step() {
        q += sq;
        r += sr;
        if (r >= k) {
            ++q;
            r -= k;
        }
    }
};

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

inline uint32_t laneByte(int32_t v) {
    return static_cast<uint32_t>(v) >> 16;
}

enum : uint32_t {
    F_DEPTH = 1,
    F_TEXTURE = 2,
    F_SPECULAR = 4,
    F_FOG = 8,
    F_BLEND = 16,
    kFeatureSets = 32
};

// The shading loop, built once for each set of features so that the per-pixel path holds
// only what the draw uses.
template <uint32_t F> uint64_t shadeSpan(const PixelState& ps, const Span& s) {
    // The target rows alias nothing else here, so the states and steps stay in registers.
    uint32_t* __restrict color = ps.color + size_t(s.y) * ps.pitch;
    uint32_t* __restrict depth = (F & F_DEPTH) ? ps.depth + size_t(s.y) * ps.pitch : nullptr;
    int64_t z = s.z;
    int32_t lane[kLanes];
    std::copy(s.lane, s.lane + kLanes, lane);
    float q = s.q, uq = s.uq, vq = s.vq;
    uint64_t drawn = 0;
    for (int32_t x = s.x0; x <= s.x1; ++x) {
        const auto next = [&] {
            z += s.dz;
            for (uint32_t k = 0; k < kLanes; ++k)
                lane[k] += s.dlane[k];
            if constexpr ((F & F_TEXTURE) != 0) {
                q += s.dq;
                uq += s.duq;
                vq += s.dvq;
            }
        };
        uint32_t d24 = 0;
        if constexpr ((F & F_DEPTH) != 0) {
            d24 = static_cast<uint32_t>(z >> 16);
            if (!compare(ps.depthFunc, d24, depth[x] >> 8)) {
                next();
                continue;
            }
        }
        const uint32_t diffuse = laneByte(lane[I_A]) << 24 | laneByte(lane[I_R]) << 16 |
                                 laneByte(lane[I_G]) << 8 | laneByte(lane[I_B]);
        uint32_t specular = 0xFF000000u;
        if constexpr ((F & F_SPECULAR) != 0)
            specular |=
                laneByte(lane[I_SR]) << 16 | laneByte(lane[I_SG]) << 8 | laneByte(lane[I_SB]);
        uint32_t rgb = diffuse & 0xFFFFFF, alpha = diffuse >> 24;
        if (!ps.stageDisabled) {
            uint32_t texel = 0xFFFFFFFF;
            if constexpr ((F & F_TEXTURE) != 0) {
                const float w = 1.0f / q;
                const uint32_t tx = texelIndex(uq * w, ps.texWidth, ps.addressU);
                const uint32_t ty = texelIndex(vq * w, ps.texHeight, ps.addressV);
                texel = ps.texels[size_t{ty} * ps.texWidth + tx];
            }
            const auto arg = [&](uint32_t which) {
                return which == 0   ? diffuse
                       : which == 1 ? texel
                       : which == 2 ? ps.textureFactor
                                    : specular;
            };
            rgb = combine(ps.colorOp, arg(ps.colorArg1), arg(ps.colorArg2)) & 0xFFFFFF;
            if (!ps.alphaFromDiffuse)
                alpha = combine(ps.alphaOp, arg(ps.alphaArg1), arg(ps.alphaArg2)) >> 24;
        }
        if constexpr ((F & F_SPECULAR) != 0) {
            uint32_t sum = 0;
            for (int b = 0; b < 24; b += 8)
                sum |= std::min(channel(rgb, b) + channel(specular, b), 255u) << b;
            rgb = sum;
        }
        if constexpr ((F & F_FOG) != 0) {
            const uint32_t f = laneByte(lane[I_FOG]), g = 255 - f;
            uint32_t mixed = 0;
            for (int b = 0; b < 24; b += 8)
                mixed |= div255(channel(rgb, b) * f + channel(ps.fogColor, b) * g) << b;
            rgb = mixed;
        }
        if (ps.alphaTest && !compare(ps.alphaFunc, alpha, ps.alphaRef)) {
            next();
            continue;
        }
        uint32_t out = alpha << 24 | rgb;
        if constexpr ((F & F_BLEND) != 0)
            out = blend(ps, out, ps.opaqueTarget ? color[x] | 0xFF000000u : color[x]);
        color[x] = ps.opaqueTarget ? out | 0xFF000000u : out;
        if constexpr ((F & F_DEPTH) != 0)
            if (ps.depthWrite) depth[x] = d24 << 8 | (depth[x] & 0xFF);
        ++drawn;
        next();
    }
    return drawn;
}

template <uint32_t... F>
constexpr std::array<SpanFn, sizeof...(F)> spanTable(std::integer_sequence<uint32_t, F...>) {
    return {&shadeSpan<F>...};
}
constexpr auto kSpans = spanTable(std::make_integer_sequence<uint32_t, kFeatureSets>{});

// A span from the values at its two ends, `at0` and `at1` (lanes and depth; the rest are
// taken from at0 with their gradients). Lanes step towards the end value without passing
// it, so they stay in range without a clamp per pixel.
Span makeSpan(int32_t y, int32_t x0, int32_t x1, const double* at0, double z0, const double* at1,
              double z1, const float* gradX) {
    Span s;
    s.y = y;
    s.x0 = x0;
    s.x1 = x1;
    const int32_t n = x1 - x0;
    const double inv = n > 0 ? 1.0 / n : 0.0;
    constexpr double kLaneMax = 255.0 * 65536 + 65535;
    for (uint32_t k = 0; k < kLanes; ++k) {
        const double a = std::clamp(at0[k] * 65536 + 32768, 0.0, kLaneMax);
        const double b = std::clamp(at1[k] * 65536 + 32768, 0.0, kLaneMax);
        s.lane[k] = static_cast<int32_t>(a);
        s.dlane[k] = static_cast<int32_t>((static_cast<int32_t>(b) - s.lane[k]) * inv);
    }
    constexpr double kDepthTop = double(kDepthMax) * 65536 + 65535;
    const double za = std::clamp(z0 * 65536 + 32768, 0.0, kDepthTop);
    const double zb = std::clamp(z1 * 65536 + 32768, 0.0, kDepthTop);
    s.z = static_cast<int64_t>(za);
    s.dz = static_cast<int64_t>((static_cast<int64_t>(zb) - s.z) * inv);
    s.q = static_cast<float>(at0[I_Q]);
    s.uq = static_cast<float>(at0[I_UQ]);
    s.vq = static_cast<float>(at0[I_VQ]);
    s.dq = gradX[I_Q];
    s.duq = gradX[I_UQ];
    s.dvq = gradX[I_VQ];
    return s;
}

uint32_t argIndex(uint32_t arg) {
    switch (arg & 0x0F) { // modifier bits are not supported and ignored
    case TA_TEXTURE:
        return 1;
    case TA_TFACTOR:
        return 2;
    case TA_SPECULAR:
        return 3;
    default:
        return 0; // diffuse; current is the diffuse colour at stage 0
    }
}

} // namespace

PixelState resolvePixelState(const DeviceState& s, Surface& target, Surface* depthStencil) {
    const auto& rs = s.renderStates;
    const auto& ts = s.stageStates[0];
    PixelState ps;
    ps.color = target.data();
    ps.pitch = target.width;
    ps.opaqueTarget = true; // on every format: the back buffer keeps no alpha (surface.hpp)
    const Viewport& vp = s.viewport;
    ps.clipX0 = static_cast<int32_t>(vp.X);
    ps.clipY0 = static_cast<int32_t>(vp.Y);
    ps.clipX1 = static_cast<int32_t>(std::min<uint64_t>(uint64_t{vp.X} + vp.Width, target.width));
    ps.clipY1 = static_cast<int32_t>(std::min<uint64_t>(uint64_t{vp.Y} + vp.Height, target.height));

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
        return (op != TOP_SELECTARG2 && a1 == 1) || (op != TOP_SELECTARG1 && a2 == 1);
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
    const uint32_t features = (ps.depth ? F_DEPTH : 0u) | (ps.texels ? F_TEXTURE : 0u) |
                              (ps.specular ? F_SPECULAR : 0u) | (ps.fog ? F_FOG : 0u) |
                              (ps.blend ? F_BLEND : 0u);
    ps.span = kSpans[features];
    return ps;
}

uint64_t rasterTriangle(const PixelState& ps, const ScreenVertex& v0, const ScreenVertex& in1,
                        const ScreenVertex& in2) {
    const ScreenVertex* p[3] = {&v0, &in1, &in2};
    const int64_t area = (in1.X - v0.X) * (in2.Y - v0.Y) - (in1.Y - v0.Y) * (in2.X - v0.X);
    if (area == 0) return 0;
    if (area < 0) std::swap(p[1], p[2]); // clockwise on screen: inside, every edge is >= 0
    const ScreenVertex &a = *p[0], &b = *p[1], &c = *p[2];

    // Rows whose centres lie between the top and bottom vertex; a row exactly on a bottom
    // edge is not drawn.
    int64_t yTop = ceilDiv(std::min({a.Y, b.Y, c.Y}), kSub);
    int64_t yBottom = floorDiv(std::max({a.Y, b.Y, c.Y}), kSub);
    const ScreenVertex* ends[3][2] = {{&a, &b}, {&b, &c}, {&c, &a}};
    for (auto& e : ends)
        if (e[1]->Y == e[0]->Y && e[1]->X < e[0]->X)
            yBottom = std::min(yBottom, floorDiv(e[0]->Y - 1, kSub));
    yTop = std::max<int64_t>(yTop, ps.clipY0);
    yBottom = std::min<int64_t>(yBottom, ps.clipY1 - 1);
    if (yTop > yBottom) return 0;

    // Edge function at pixel (px, py): dx * (py * kSub - ya) - dy * (px * kSub - xa)
    //   = C(py) - dy * kSub * px, with C(py) = dx * (py * kSub - ya) + dy * xa.
    EdgeWalk left[2], right[2];
    int nLeft = 0, nRight = 0;
    for (auto& e : ends) {
        const int64_t xa = e[0]->X, ya = e[0]->Y;
        const int64_t dx = e[1]->X - xa, dy = e[1]->Y - ya;
        if (dy == 0) continue;
        const int64_t c0 = dx * (yTop * kSub - ya) + dy * xa;
        if (dy < 0) { // left edge, inside from px = ceil(-C / k)
            const int64_t k = -dy * kSub;
            left[nLeft++] = EdgeWalk(-c0 + k - 1, -dx * kSub, k);
        } else { // right edge, inside up to px = floor((C - 1) / k)
            right[nRight++] = EdgeWalk(c0 - 1, dx * kSub, dy * kSub);
        }
    }
    if (nLeft == 0 || nRight == 0) return 0;

    // Plane of each attribute over the snapped positions, in pixels.
    const double x0 = a.X / double(kSub), y0 = a.Y / double(kSub);
    const double dx1 = (b.X - a.X) / double(kSub), dy1 = (b.Y - a.Y) / double(kSub);
    const double dx2 = (c.X - a.X) / double(kSub), dy2 = (c.Y - a.Y) / double(kSub);
    const double inv = 1.0 / (dx1 * dy2 - dy1 * dx2);
    const auto gradient = [&](double f0, double f1, double f2, double& ddx, double& ddy) {
        const double e1 = f1 - f0, e2 = f2 - f0;
        ddx = (e1 * dy2 - e2 * dy1) * inv;
        ddy = (e2 * dx1 - e1 * dx2) * inv;
    };
    double zdx, zdy;
    gradient(a.z, b.z, c.z, zdx, zdy);
    double adx[kInterp], ady[kInterp];
    float gradX[kInterp];
    for (uint32_t k = 0; k < kInterp; ++k) {
        gradient(a.a[k], b.a[k], c.a[k], adx[k], ady[k]);
        gradX[k] = static_cast<float>(adx[k]);
    }

    uint64_t drawn = 0;
    for (int64_t y = yTop; y <= yBottom; ++y) {
        int64_t xl = left[0].q, xr = right[0].q;
        if (nLeft == 2) xl = std::max(xl, left[1].q);
        if (nRight == 2) xr = std::min(xr, right[1].q);
        xl = std::max<int64_t>(xl, ps.clipX0);
        xr = std::min<int64_t>(xr, ps.clipX1 - 1);
        if (xl <= xr) {
            const double oy = double(y) - y0, ox0 = double(xl) - x0, ox1 = double(xr) - x0;
            double at0[kInterp], at1[kInterp];
            for (uint32_t k = 0; k < kInterp; ++k) {
                const double row = a.a[k] + ady[k] * oy;
                at0[k] = row + adx[k] * ox0;
                at1[k] = row + adx[k] * ox1;
            }
            const double zRow = a.z + zdy * oy;
            const Span s = makeSpan(int32_t(y), int32_t(xl), int32_t(xr), at0, zRow + zdx * ox0,
                                    at1, zRow + zdx * ox1, gradX);
            drawn += ps.span(ps, s);
        }
        for (int i = 0; i < nLeft; ++i)
            left[i].step();
        for (int i = 0; i < nRight; ++i)
            right[i].step();
    }
    return drawn;
}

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
    const int64_t lo = xMajor ? ps.clipX0 : ps.clipY0, hi = (xMajor ? ps.clipX1 : ps.clipY1) - 1;
    if (dir > 0) {
        first = std::max(first, lo);
        last = std::min(last, hi);
    } else {
        first = std::min(first, hi);
        last = std::max(last, lo);
    }
    const float zeros[kInterp] = {};
    uint64_t drawn = 0;
    const int64_t step = dir > 0 ? 1 : -1;
    for (int64_t m = first; dir > 0 ? m <= last : m >= last; m += step) {
        const double t = std::fabs(double(m) - from) / len;
        const double minor = xMajor ? ay + (by - ay) * t : ax + (bx - ax) * t;
        const int64_t n = int64_t(std::floor(minor + 0.5));
        const int64_t x = xMajor ? m : n, y = xMajor ? n : m;
        if (x < ps.clipX0 || x >= ps.clipX1 || y < ps.clipY0 || y >= ps.clipY1) continue;
        double at[kInterp];
        for (uint32_t k = 0; k < kInterp; ++k)
            at[k] = a.a[k] + (double(b.a[k]) - a.a[k]) * t;
        const double z = a.z + (b.z - a.z) * t;
        const Span s = makeSpan(int32_t(y), int32_t(x), int32_t(x), at, z, at, z, zeros);
        drawn += ps.span(ps, s);
    }
    return drawn;
}

uint64_t rasterPoint(const PixelState& ps, const ScreenVertex& v) {
    const int64_t x = floorDiv(v.X + kSub / 2, kSub), y = floorDiv(v.Y + kSub / 2, kSub);
    if (x < ps.clipX0 || x >= ps.clipX1 || y < ps.clipY0 || y >= ps.clipY1) return 0;
    double at[kInterp];
    std::copy(v.a, v.a + kInterp, at);
    const float zeros[kInterp] = {};
    const Span s = makeSpan(int32_t(y), int32_t(x), int32_t(x), at, v.z, at, v.z, zeros);
    return ps.span(ps, s);
}

} // namespace kelpa::d3d
