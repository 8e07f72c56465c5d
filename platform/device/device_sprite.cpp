// Sprite rasterisation.
//
// The rule of the whole device: pixel centres lie at integer coordinates, and a pixel is drawn
// when its centre lies inside the shape, or on a top or left edge of it (a centre on a right or
// bottom edge is not drawn). Textures are point-sampled: the texel under the pixel centre.
// Hence an unscaled, unrotated sprite whose left edge is at tx draws columns ceil(tx) ..
// ceil(tx + w) - 1, and column ceil(tx) + k shows texel k: a plain blit at an integer offset.
// Colour: texel times the sprite colour per channel, alpha texel alpha times colour alpha,
// then blended over the frame by that alpha (blendOver). Colour-keyed texels have alpha 0.
//
// Unscaled sprites are batched and drawn band by band with the widest vector kernel the
// processor has (sprite_kernel_*.cpp); shadeTexel is their slow twin, and the general path,
// which maps every pixel centre back into the texture, is the slow twin of the whole batch.
#include "platform/device/blend.hpp"
#include "platform/device/device.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace kelpa::d3d {

bool routeAvailable(VectorRoute route) {
#if defined(__x86_64__)
    __builtin_cpu_init(); // the processor model is read first, whatever order set-up runs in
    switch (route) {
    case VectorRoute::avx512:
        return __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl");
    case VectorRoute::avx2:
        return __builtin_cpu_supports("avx2");
    case VectorRoute::sse2:
    case VectorRoute::scalar:
        return true;
    }
    return false;
#else
    return route == VectorRoute::scalar;
#endif
}

const char* routeName(VectorRoute route) {
    switch (route) {
    case VectorRoute::avx512:
        return "avx512";
    case VectorRoute::avx2:
        return "avx2";
    case VectorRoute::sse2:
        return "sse2";
    case VectorRoute::scalar:
        break;
    }
    return "scalar";
}

VectorRoute defaultVectorRoute() {
    const char* asked = std::getenv("KELPA_VECTOR");
    VectorRoute widest = VectorRoute::avx512;
    for (VectorRoute r : {VectorRoute::avx512, VectorRoute::avx2, VectorRoute::sse2})
        if (asked && std::string_view(asked) == routeName(r)) widest = r;
    if (asked && std::string_view(asked) == "scalar") return VectorRoute::scalar;
    for (int r = static_cast<int>(widest); r > 0; --r)
        if (routeAvailable(static_cast<VectorRoute>(r))) return static_cast<VectorRoute>(r);
    return VectorRoute::scalar;
}

bool Device::setVectorRoute(VectorRoute route) {
    if (!routeAvailable(route)) return false;
    route_ = route;
    return true;
}

namespace {

struct Clip {
    int32_t x0, y0, x1, y1; // half-open
};

Clip clipOf(const Viewport& v) {
    return {static_cast<int32_t>(v.X), static_cast<int32_t>(v.Y),
            static_cast<int32_t>(v.X + v.Width), static_cast<int32_t>(v.Y + v.Height)};
}

// One pixel of a sprite. Every pixel of the sprite is written, so the top byte is set even
// where the texel leaves the colour as it was.
inline uint32_t shadeTexel(uint32_t dst, uint32_t t, uint32_t cr, uint32_t cg, uint32_t cb,
                           uint32_t ca) {
    const uint32_t a = div255((t >> 24) * ca);
    if (a == 0) return dst | kOpaque;
    return blendOver(dst, div255(((t >> 16) & 0xFF) * cr), div255(((t >> 8) & 0xFF) * cg),
                     div255((t & 0xFF) * cb), a);
}

BandKernel kernelFor(VectorRoute route) {
#if defined(__x86_64__)
    switch (route) {
    case VectorRoute::avx512:
        return shadeBandAvx512;
    case VectorRoute::avx2:
        return shadeBandAvx2;
    case VectorRoute::sse2:
        return shadeBandSse2;
    case VectorRoute::scalar:
        break;
    }
#endif
    (void)route;
    return shadeBandScalar;
}

// A run of words set to one value. The string store writes whole cache lines without reading
// them first, which matters most where the window system has just read the frame.
inline void fillWords(uint32_t* p, size_t n, uint32_t value) {
#if defined(__x86_64__)
    asm volatile("rep stosl" : "+D"(p), "+c"(n) : "a"(value) : "memory");
#else
    std::fill(p, p + n, value);
#endif
}

// Positions beyond this many pixels clip away whatever the target: far-off, infinite or invalid
// positions become this, and no arithmetic on them overflows.
constexpr int32_t kFarPixel = 1 << 30;

bool insideTexture(const Texture& tex, const Rect& src) {
    return src.left >= 0 && src.top >= 0 && src.right > src.left && src.bottom > src.top &&
           static_cast<uint32_t>(src.right) <= tex.width() &&
           static_cast<uint32_t>(src.bottom) <= tex.height();
}

// The first pixel column (or row) at or after an edge, held to +-kFarPixel.
inline int32_t firstPixelAtOrAfter(float edge) {
    constexpr float kFar = static_cast<float>(kFarPixel);
    if (!(edge > -kFar)) return -kFarPixel; // also NaN: clips away on the left
    if (!(edge < kFar)) return kFarPixel;
    const int32_t i = static_cast<int32_t>(edge); // toward zero; a ceiling without std::ceil's cost
    return static_cast<float>(i) < edge ? i + 1 : i;
}

// Texel address with the device's default wrap addressing.
inline uint32_t wrap(int64_t v, uint32_t size) {
    const int64_t m = v % static_cast<int64_t>(size);
    return static_cast<uint32_t>(m < 0 ? m + size : m);
}

} // namespace

void shadeBandScalar(uint32_t* frame, size_t pitch, int32_t top, int32_t bottom,
                     const SpriteCommand* c, const SpriteCommand* last) {
    for (; c != last; ++c) {
        const uint32_t ca = c->color >> 24, cr = (c->color >> 16) & 0xFF,
                       cg = (c->color >> 8) & 0xFF, cb = c->color & 0xFF;
        const int32_t y0 = std::max<int32_t>(c->y0, top);
        const int32_t y1 = std::min<int32_t>(c->y0 + c->h, bottom);
        for (int32_t y = y0; y < y1; ++y) {
            uint32_t* d = frame + size_t(y) * pitch + c->x0;
            const uint32_t* t = c->texels + size_t(y - c->y0) * c->texPitch;
            for (int32_t i = 0; i < c->w; ++i)
                d[i] = shadeTexel(d[i], t[i], cr, cg, cb, ca);
        }
    }
}

void Device::settleTarget() const {
    Surface& frame = *backBuffer_;
    if (batched_ == 0) {
        fillWords(frame.data(), frame.count(), *pendingClear_);
        pendingClear_.reset();
        return;
    }
    const BandKernel kernel = kernelFor(route_);
    const int32_t height = static_cast<int32_t>(frame.height);
    for (size_t b = 0; b < bands_.size(); ++b) {
        const int32_t top = static_cast<int32_t>(b) * kBand;
        const int32_t bottom = std::min(top + kBand, height);
        if (pendingClear_)
            fillWords(frame.row(top), size_t(bottom - top) * frame.width, *pendingClear_);
        Band& band = bands_[b];
        if (band.size == 0) continue;
        kernel(frame.data(), frame.width, top, bottom, band.commands.get(),
               band.commands.get() + band.size);
        band.size = 0; // keeps its storage for the next batch
    }
    pendingClear_.reset();
    batched_ = 0;
    batchTextures_.clear();
}

void Device::dropSprites() const {
    if (batched_ == 0) return;
    for (Band& band : bands_)
        band.size = 0;
    batched_ = 0;
    batchTextures_.clear();
}

void Device::refuseSprite() const {
    if (!inSprite_) raisePlatform(hrInvalidCall, "sprite Draw outside Begin and End");
    raisePlatform(hrInvalidCall, "empty texture");
}

void Device::grow(Band& band) {
    const uint32_t capacity = std::max<uint32_t>(64, band.capacity * 2);
    auto more = std::make_unique_for_overwrite<SpriteCommand[]>(capacity);
    std::copy(band.commands.get(), band.commands.get() + band.size, more.get());
    band.commands = std::move(more);
    band.capacity = capacity;
}

void Device::batchSprite(const TextureRef& texture, const Rect& src, Vec2 at, Color color) {
    const Texture& tex = *texture;
    if (!insideTexture(tex, src)) {
        SpriteTransform xf;
        xf.translation = at;
        return drawGeneralSprite(tex, src, xf, color);
    }
    // Columns ceil(tx) .. ceil(tx) + w - 1; the sums cannot overflow in 64 bits.
    const Clip clip = clipOf(state_.viewport);
    const int64_t left = firstPixelAtOrAfter(at.x);
    const int64_t top = firstPixelAtOrAfter(at.y);
    const int32_t x0 = static_cast<int32_t>(std::max<int64_t>(left, clip.x0));
    const int32_t x1 =
        static_cast<int32_t>(std::min<int64_t>(left + src.right - src.left, clip.x1));
    const int32_t y0 = static_cast<int32_t>(std::max<int64_t>(top, clip.y0));
    const int32_t y1 = static_cast<int32_t>(std::min<int64_t>(top + src.bottom - src.top, clip.y1));
    if (x0 >= x1 || y0 >= y1) return;
    if (batchTextures_.empty() || batchTextures_.back() != texture)
        batchTextures_.push_back(texture);
    const Surface& texels = tex.levels[0];
    const SpriteCommand command{texels.row(static_cast<uint32_t>(src.top + (y0 - top))) + src.left +
                                    (x0 - left),
                                texels.width,
                                color,
                                static_cast<int16_t>(x0),
                                static_cast<int16_t>(y0),
                                static_cast<uint16_t>(x1 - x0),
                                static_cast<uint16_t>(y1 - y0)};
    for (int32_t b = y0 >> kBandShift; b <= (y1 - 1) >> kBandShift; ++b) {
        Band& band = bands_[static_cast<size_t>(b)];
        if (band.size == band.capacity) [[unlikely]]
            grow(band);
        band.commands[band.size++] = command;
    }
    stats.spritePixels += static_cast<uint64_t>(x1 - x0) * static_cast<uint64_t>(y1 - y0);
    // Someone else holds the surface and reads its words directly: draw at once.
    if (++batched_ == kBatchLimit || backBuffer_.use_count() != 1) settleTarget();
}

void Device::drawGeneralSprite(const Texture& tex, const Rect& src, const SpriteTransform& xf,
                               Color color) {
    // Map each pixel centre back into the sprite's own (unscaled) coordinates. It draws at once,
    // so what was batched before it lands first.
    Surface& frame = target();
    const Surface& texels = tex.levels[0];
    const Clip clip = clipOf(state_.viewport);
    const uint32_t ca = color >> 24, cr = (color >> 16) & 0xFF, cg = (color >> 8) & 0xFF,
                   cb = color & 0xFF;
    const double w = static_cast<double>(src.right) - src.left;
    const double h = static_cast<double>(src.bottom) - src.top;
    const double sx = xf.scaling.x, sy = xf.scaling.y;
    if (w == 0 || h == 0 || sx == 0 || sy == 0) return;
    const double c = std::cos(static_cast<double>(xf.rotation)),
                 s = std::sin(static_cast<double>(xf.rotation));
    const double cx = xf.center.x, cy = xf.center.y, tx = xf.translation.x, ty = xf.translation.y;
    // Forward: q = p * scaling; r = Rz(q - centre) + centre + translation, with row-vector Rz:
    // x' = x c - y s, y' = x s + y c.
    auto forward = [&](double px, double py, double& ox, double& oy) {
        const double qx = px * sx - cx, qy = py * sy - cy;
        ox = qx * c - qy * s + cx + tx;
        oy = qx * s + qy * c + cy + ty;
    };
    double xs[4], ys[4];
    forward(0, 0, xs[0], ys[0]);
    forward(w, 0, xs[1], ys[1]);
    forward(w, h, xs[2], ys[2]);
    forward(0, h, xs[3], ys[3]);
    const double minX = *std::min_element(xs, xs + 4), maxX = *std::max_element(xs, xs + 4);
    const double minY = *std::min_element(ys, ys + 4), maxY = *std::max_element(ys, ys + 4);
    // Held to +-kFarPixel; NaN gives an empty range.
    const auto held = [](double v) {
        constexpr double kFar = kFarPixel;
        return v > -kFar ? (v < kFar ? static_cast<int32_t>(v) : kFarPixel) : -kFarPixel;
    };
    const int32_t x0 = std::max<int32_t>(clip.x0, held(std::ceil(minX)));
    const int32_t x1 = std::min<int32_t>(clip.x1, held(std::floor(maxX)) + 1);
    const int32_t y0 = std::max<int32_t>(clip.y0, held(std::ceil(minY)));
    const int32_t y1 = std::min<int32_t>(clip.y1, held(std::floor(maxY)) + 1);
    if (x0 >= x1 || y0 >= y1) return;

    // Inverse: p = (Rz^-1 (r - centre - translation) + centre) / scaling.
    auto inverse = [&](double rx, double ry, double& px, double& py) {
        const double dx = rx - cx - tx, dy = ry - cy - ty;
        px = (dx * c + dy * s + cx) / sx;
        py = (-dx * s + dy * c + cy) / sy;
    };
    // Which sprite edges count as top or left on screen decides whether centres on them draw.
    // The outward normal of an edge in sprite space, turned onto the screen.
    auto topOrLeft = [&](double nx, double ny) {
        const double qx = nx * (sx > 0 ? 1 : -1), qy = ny * (sy > 0 ? 1 : -1);
        const double ox = qx * c - qy * s, oy = qx * s + qy * c;
        constexpr double eps = 1e-12;
        return ox < -eps || (std::fabs(ox) <= eps && oy < 0);
    };
    const bool lowXIn = topOrLeft(-1, 0), highXIn = topOrLeft(1, 0);
    const bool lowYIn = topOrLeft(0, -1), highYIn = topOrLeft(0, 1);
    const double aw = std::fabs(w), ah = std::fabs(h);
    const int32_t sl = std::min(src.left, src.right), st = std::min(src.top, src.bottom);
    uint64_t drawn = 0;
    for (int32_t y = y0; y < y1; ++y) {
        uint32_t* d = frame.row(static_cast<uint32_t>(y));
        for (int32_t x = x0; x < x1; ++x) {
            double px, py;
            inverse(x, y, px, py);
            // A negative width or height mirrors the rectangle: measure from its low corner.
            if (w < 0) px += aw;
            if (h < 0) py += ah;
            if (!(lowXIn ? px >= 0 : px > 0) || !(highXIn ? px <= aw : px < aw)) continue;
            if (!(lowYIn ? py >= 0 : py > 0) || !(highYIn ? py <= ah : py < ah)) continue;
            const int64_t ix = std::min<int64_t>(static_cast<int64_t>(std::floor(px)),
                                                 static_cast<int64_t>(aw) - 1);
            const int64_t iy = std::min<int64_t>(static_cast<int64_t>(std::floor(py)),
                                                 static_cast<int64_t>(ah) - 1);
            const uint32_t t = texels.at(wrap(sl + ix, texels.width), wrap(st + iy, texels.height));
            d[x] = shadeTexel(d[x], t, cr, cg, cb, ca);
            ++drawn;
        }
    }
    stats.spritePixels += drawn;
}

} // namespace kelpa::d3d
