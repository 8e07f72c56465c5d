// Sprite rasterisation.
//
// The rule of the whole device: pixel centres lie at integer coordinates, and a pixel is drawn
// when its centre lies inside the shape, or on a top or left edge of it (a centre on a right or
// bottom edge is not drawn). Textures are point-sampled: the texel under the pixel centre.
// Hence an unscaled, unrotated sprite whose left edge is at tx draws columns ceil(tx) ..
// ceil(tx + w) - 1, and column ceil(tx) + k shows texel k: a plain blit at an integer offset.
// Colour: texel times the sprite colour per channel, alpha texel alpha times colour alpha,
// then blended over the frame by that alpha (blendOver). Colour-keyed texels have alpha 0.
#include "platform/device/blend.hpp"
#include "platform/device/device.hpp"

#include <algorithm>
#include <cmath>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace kelpa::d3d {
namespace {

struct Clip {
    int32_t x0, y0, x1, y1; // half-open
};

Clip clipOf(const Viewport& v) {
    return {static_cast<int32_t>(v.X), static_cast<int32_t>(v.Y),
            static_cast<int32_t>(v.X + v.Width), static_cast<int32_t>(v.Y + v.Height)};
}

inline uint32_t shadeTexel(uint32_t dst, uint32_t t, uint32_t cr, uint32_t cg, uint32_t cb,
                           uint32_t ca) {
    const uint32_t a = div255((t >> 24) * ca);
    if (a == 0) return dst;
    return blendOver(dst, div255(((t >> 16) & 0xFF) * cr), div255(((t >> 8) & 0xFF) * cg),
                     div255((t & 0xFF) * cb), a);
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) inline __m256i div255x16(__m256i v) {
    return _mm256_mulhi_epu16(_mm256_add_epi16(v, _mm256_set1_epi16(128)), _mm256_set1_epi16(257));
}

// A rectangle whose width is a multiple of four, four pixels at a time in 16-bit lanes, with
// the constants set up once; the same arithmetic as shadeTexel.
__attribute__((target("avx2"))) void shadeRectAvx2(uint32_t* d, size_t dPitch, const uint32_t* t,
                                                   size_t tPitch, int32_t rows, int32_t n,
                                                   uint32_t cr, uint32_t cg, uint32_t cb,
                                                   uint32_t ca) {
    const __m256i col = _mm256_set1_epi64x(static_cast<long long>(
        uint64_t{cb} | uint64_t{cg} << 16 | uint64_t{cr} << 32 | uint64_t{ca} << 48));
    const __m256i k255 = _mm256_set1_epi16(255);
    const __m128i opaque = _mm_set1_epi32(int(0xFF000000u));
    for (; rows > 0; --rows, d += dPitch, t += tPitch) {
        for (int32_t i = 0; i < n; i += 4) {
            const __m256i t16 =
                _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i)));
            const __m256i d16 =
                _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i)));
            const __m256i tint = div255x16(_mm256_mullo_epi16(t16, col));
            const __m256i a = _mm256_shufflehi_epi16(
                _mm256_shufflelo_epi16(tint, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
            const __m256i out =
                _mm256_add_epi16(div255x16(_mm256_mullo_epi16(tint, a)),
                                 div255x16(_mm256_mullo_epi16(d16, _mm256_sub_epi16(k255, a))));
            const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(out, out), 0x08);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i),
                             _mm_or_si128(_mm256_castsi256_si128(packed), opaque));
        }
    }
}

__attribute__((target("avx512bw"))) inline __m512i div255x32(__m512i v) {
    return _mm512_mulhi_epu16(_mm512_add_epi16(v, _mm512_set1_epi16(128)), _mm512_set1_epi16(257));
}

// The same for widths that are a multiple of eight: a whole bullet row per load and store.
__attribute__((target("avx512bw,avx512vl"))) void
shadeRectAvx512(uint32_t* d, size_t dPitch, const uint32_t* t, size_t tPitch, int32_t rows,
                int32_t n, uint32_t cr, uint32_t cg, uint32_t cb, uint32_t ca) {
    const __m512i col = _mm512_set1_epi64(static_cast<long long>(
        uint64_t{cb} | uint64_t{cg} << 16 | uint64_t{cr} << 32 | uint64_t{ca} << 48));
    const __m512i k255 = _mm512_set1_epi16(255);
    const __m256i opaque = _mm256_set1_epi32(int(0xFF000000u));
    for (; rows > 0; --rows, d += dPitch, t += tPitch) {
        for (int32_t i = 0; i < n; i += 8) {
            const __m512i t16 =
                _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(t + i)));
            const __m512i d16 =
                _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i)));
            const __m512i tint = div255x32(_mm512_mullo_epi16(t16, col));
            const __m512i a = _mm512_shufflehi_epi16(
                _mm512_shufflelo_epi16(tint, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
            const __m512i out =
                _mm512_add_epi16(div255x32(_mm512_mullo_epi16(tint, a)),
                                 div255x32(_mm512_mullo_epi16(d16, _mm512_sub_epi16(k255, a))));
            _mm256_storeu_si256(
                reinterpret_cast<__m256i*>(d + i),
                _mm256_or_si256(_mm512_maskz_cvtepi16_epi8(~__mmask32{0}, out), opaque));
        }
    }
}

// Asked once; the processor model is read first, whatever order static set-up runs in.
const bool hasAvx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
const bool hasAvx512 = (__builtin_cpu_init(),
                        __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl"));
#endif

// One row: two pixels at a time with SSE2, then one by one; the arithmetic is that of
// shadeTexel exactly (an alpha of 0 gives back the destination).
inline void shadeRow(uint32_t* d, const uint32_t* t, int32_t n, uint32_t cr, uint32_t cg,
                     uint32_t cb, uint32_t ca) {
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i col = _mm_set_epi16(short(ca), short(cr), short(cg), short(cb), short(ca),
                                      short(cr), short(cg), short(cb));
    const __m128i k128 = _mm_set1_epi16(128), k257 = _mm_set1_epi16(257),
                  k255 = _mm_set1_epi16(255);
    const __m128i opaque = _mm_set1_epi32(int(0xFF000000u));
    auto div255 = [&](__m128i v) { return _mm_mulhi_epu16(_mm_add_epi16(v, k128), k257); };
    for (; n >= 2; n -= 2, t += 2, d += 2) {
        const __m128i t16 =
            _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(t)), zero);
        const __m128i d16 =
            _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(d)), zero);
        const __m128i tint = div255(_mm_mullo_epi16(t16, col));
        const __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(tint, _MM_SHUFFLE(3, 3, 3, 3)),
                                              _MM_SHUFFLE(3, 3, 3, 3));
        const __m128i out = _mm_add_epi16(div255(_mm_mullo_epi16(tint, a)),
                                          div255(_mm_mullo_epi16(d16, _mm_sub_epi16(k255, a))));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d),
                         _mm_or_si128(_mm_packus_epi16(out, zero), opaque));
    }
#endif
    for (; n > 0; --n, ++t, ++d)
        *d = shadeTexel(*d, *t, cr, cg, cb, ca);
}

// A sprite's rows: whole rectangles at a time with the widest vectors the processor has and the
// width allows, else row by row.
inline void shadeRect(uint32_t* d, size_t dPitch, const uint32_t* t, size_t tPitch, int32_t rows,
                      int32_t n, uint32_t cr, uint32_t cg, uint32_t cb, uint32_t ca) {
#if defined(__x86_64__)
    if (hasAvx512 && n % 8 == 0)
        return shadeRectAvx512(d, dPitch, t, tPitch, rows, n, cr, cg, cb, ca);
    if (hasAvx2 && n % 4 == 0) return shadeRectAvx2(d, dPitch, t, tPitch, rows, n, cr, cg, cb, ca);
#endif
    for (; rows > 0; --rows, d += dPitch, t += tPitch)
        shadeRow(d, t, n, cr, cg, cb, ca);
}

bool insideTexture(const Texture& tex, const Rect& src) {
    return src.left >= 0 && src.top >= 0 && src.right > src.left && src.bottom > src.top &&
           static_cast<uint32_t>(src.right) <= tex.width() &&
           static_cast<uint32_t>(src.bottom) <= tex.height();
}

// The first pixel column (or row) at or after an edge, held to a range any target fits in, so
// that far-off or invalid positions clip away instead of overflowing.
inline int32_t firstPixelAtOrAfter(double edge) {
    constexpr double kFar = 1 << 30;
    if (!(edge > -kFar)) return -(1 << 30); // also NaN: clips away on the left
    if (!(edge < kFar)) return 1 << 30;
    const int32_t i = static_cast<int32_t>(edge); // toward zero; a ceiling without std::ceil's cost
    return i < edge ? i + 1 : i;
}

// Texel address with the device's default wrap addressing.
inline uint32_t wrap(int64_t v, uint32_t size) {
    const int64_t m = v % static_cast<int64_t>(size);
    return static_cast<uint32_t>(m < 0 ? m + size : m);
}

} // namespace

void Device::flushSprites() const {
    Surface& target = *backBuffer_;
    for (size_t b = 0; b < bands_.size(); ++b) {
        const int32_t top = static_cast<int32_t>(b) * kBand;
        const int32_t bottom = std::min<int32_t>(top + kBand, static_cast<int32_t>(target.height));
        if (pendingClear_)
            std::fill(target.row(top), target.row(top) + size_t(bottom - top) * target.width,
                      *pendingClear_);
        for (const SpriteCommand& c : bands_[b]) {
            const uint32_t ca = c.color >> 24, cr = (c.color >> 16) & 0xFF,
                           cg = (c.color >> 8) & 0xFF, cb = c.color & 0xFF;
            const int32_t y0 = std::max(c.y0, top), y1 = std::min(c.y1, bottom);
            if (y0 < y1)
                shadeRect(target.row(static_cast<uint32_t>(y0)) + c.x0, target.width,
                          c.texels + size_t(y0 - c.y0) * c.texPitch, c.texPitch, y1 - y0,
                          c.x1 - c.x0, cr, cg, cb, ca);
        }
        bands_[b].clear(); // keeps its capacity for the next frame
    }
    pendingClear_.reset();
    batched_ = 0;
    batchTextures_.clear();
}

void Device::drawSprite(const TextureRef& texture, const Rect& src, const SpriteTransform& xf,
                        Color color) {
    enter(Call::SpriteDraw);
    if (!inSprite_) raisePlatform(hrInvalidCall, "sprite Draw outside Begin and End");
    if (!texture || texture->levels.empty()) raisePlatform(hrInvalidCall, "empty texture");
    const Texture& tex = *texture;
    ++stats.sprites;
    const Surface& texels = tex.levels[0];
    const Clip clip = clipOf(state_.viewport);
    const uint32_t ca = color >> 24, cr = (color >> 16) & 0xFF, cg = (color >> 8) & 0xFF,
                   cb = color & 0xFF;
    if (ca == 0) return;

    const bool plain = xf.rotation == 0.0f && xf.scaling.x == 1.0f && xf.scaling.y == 1.0f;
    if (plain && !forceGeneralSprites && insideTexture(tex, src)) {
        const int32_t w = src.right - src.left, h = src.bottom - src.top;
        const int32_t left = firstPixelAtOrAfter(xf.translation.x);
        const int32_t top = firstPixelAtOrAfter(xf.translation.y);
        const int32_t right = firstPixelAtOrAfter(static_cast<double>(xf.translation.x) + w);
        const int32_t bottom = firstPixelAtOrAfter(static_cast<double>(xf.translation.y) + h);
        const int32_t x0 = std::max(left, clip.x0), x1 = std::min(right, clip.x1);
        const int32_t y0 = std::max(top, clip.y0), y1 = std::min(bottom, clip.y1);
        if (x0 >= x1 || y0 >= y1) return;
        if (batchTextures_.empty() || batchTextures_.back() != texture)
            batchTextures_.push_back(texture);
        const SpriteCommand command{texels.row(static_cast<uint32_t>(src.top + (y0 - top))) +
                                        src.left + (x0 - left),
                                    texels.width,
                                    x0,
                                    y0,
                                    x1,
                                    y1,
                                    color};
        for (int32_t b = y0 / kBand; b <= (y1 - 1) / kBand; ++b)
            bands_[static_cast<size_t>(b)].push_back(command);
        ++batched_;
        stats.spritePixels += static_cast<uint64_t>(x1 - x0) * static_cast<uint64_t>(y1 - y0);
        return;
    }

    // General path: map each pixel centre back into the sprite's own (unscaled) coordinates.
    // It draws at once, so what was batched before it lands first.
    settleTarget();
    Surface& target = *backBuffer_;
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
    const int32_t x0 =
        std::max<int32_t>(clip.x0, static_cast<int32_t>(std::max(-1e9, std::ceil(minX))));
    const int32_t x1 =
        std::min<int32_t>(clip.x1, static_cast<int32_t>(std::min(1e9, std::floor(maxX))) + 1);
    const int32_t y0 =
        std::max<int32_t>(clip.y0, static_cast<int32_t>(std::max(-1e9, std::ceil(minY))));
    const int32_t y1 =
        std::min<int32_t>(clip.y1, static_cast<int32_t>(std::min(1e9, std::floor(maxY))) + 1);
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
        uint32_t* d = target.row(static_cast<uint32_t>(y));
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
