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
// Unscaled sprites are batched and drawn band by band with the sprite kernel of the device's
// vector route (sprite_kernel_<route>.cpp); shadeTexel is their slow twin, and the general path,
// which maps every pixel centre back into the texture, is the slow twin of the whole batch.
#include <kelpa/common/portable.hpp>
#include <kelpa/platform/device/blend.hpp>
#include <kelpa/platform/device/device_pipeline.hpp>
#include <kelpa/platform/device/device_workers.hpp>
#include <kelpa/platform/device/sprite_kernel.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <system_error>

namespace kelpa::d3d {

bool Device::setVectorRoute(VectorRoute route, bool emulated) {
    const RouteKernels* k = routeKernels(route, emulated);
    if (!k) return false;
    kernels_ = k;
    return true;
}

VectorRoute Device::vectorRoute() const {
    return kernels_->route;
}

bool Device::vectorRouteEmulated() const {
    return kernels_->emulated;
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

// A run of words set to one value. The string store writes whole cache lines without reading
// them first, which matters most where the window system has just read the frame.
inline void fillWords(uint32_t* p, size_t n, uint32_t value) {
#if defined(__x86_64__)
    asm volatile("rep stosl" : "+D"(p), "+c"(n) : "a"(value) : "memory");
#elif defined(KELPA_ROUTE_SIMD128)
    native::fillWordsSimd128(p, n, value); // the engine's plain stores are four bytes each
#else
    std::fill(p, p + n, value);
#endif
}

bool insideTexture(const Texture& tex, const Rect& src) {
    return src.left >= 0 && src.top >= 0 && src.right > src.left && src.bottom > src.top &&
           static_cast<uint32_t>(src.right) <= tex.width() &&
           static_cast<uint32_t>(src.bottom) <= tex.height();
}

// Texel address with the device's default wrap addressing.
inline uint32_t wrap(int64_t v, uint32_t size) {
    const int64_t m = v % static_cast<int64_t>(size);
    return static_cast<uint32_t>(m < 0 ? m + size : m);
}

} // namespace

void shadeBandScalar(uint32_t* frame, size_t pitch, int32_t top, int32_t bottom,
                     const SpriteCommand* commands, const SpriteIndex* i, const SpriteIndex* last) {
    for (; i != last; ++i) {
        const SpriteCommand* c = commands + *i;
        const uint32_t ca = c->color >> 24, cr = (c->color >> 16) & 0xFF,
                       cg = (c->color >> 8) & 0xFF, cb = c->color & 0xFF;
        const int32_t y0 = std::max<int32_t>(c->y0, top);
        const int32_t y1 = std::min<int32_t>(c->y0 + c->h, bottom);
        for (int32_t y = y0; y < y1; ++y) {
            uint32_t* d = frame + size_t(y) * pitch + c->x0;
            const uint32_t* t = c->texels + size_t(y - c->y0) * c->texPitch;
            for (int32_t k = 0; k < c->w; ++k)
                d[k] = shadeTexel(d[k], t[k], cr, cg, cb, ca);
        }
    }
}

namespace {

// Indices 0, 1, 2, ...: a chunk's commands in order, for the band kernels.
constexpr size_t kInOrder = 256;
const SpriteIndex* inOrder() {
    static const auto indices = [] {
        std::array<SpriteIndex, kInOrder> out{};
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = static_cast<SpriteIndex>(i);
        return out;
    }();
    return indices.data();
}

// A full batch is handed to the drawing threads only where there are several and the build has
// them; the page draws on its one thread.
#if defined(__EMSCRIPTEN__)
constexpr bool kSpriteThreads = false;
#else
constexpr bool kSpriteThreads = true;
#endif

} // namespace

// A full batch on the drawing threads, one job a band, while the calling thread records the
// next batch: the batch itself, swapped in and out of the device's, and the run's jobs. Its
// first run, the calling thread's, is as many bands as that thread drew itself of the full
// batch before, once it had recorded this one: each thread then keeps drawing the same bands,
// their pixels in its caches, where the others taking what it left would move them.
struct Device::SpriteFlight {
    SpriteBatch batch;
    std::vector<uint32_t> jobs, firsts;
    WorkerPool* pool = nullptr;
    Surface* frame = nullptr;
    const RouteKernels* kernels = nullptr;
    bool full = false;                        // the calling thread records meanwhile
    static constexpr uint32_t kUnknown = ~0u; // no full batch drawn yet
    uint32_t callerBands = kUnknown;          // drawn by the calling thread, of the last full one
};

void Device::initSpriteBatch(SpriteBatch& batch) const {
    batch.store = makeUninitialized<SpriteCommand>(size_t{storeChunks_} * kChunk);
    batch.chunks.resize(cursors_.size());
    for (std::vector<uint16_t>& c : batch.chunks)
        c.reserve(storeChunks_); // never grown while drawing
    batch.lastFill.assign(cursors_.size(), 0);
}

void Device::openChunk(size_t band) {
    const uint32_t k = batch_.used++;
    batch_.chunks[band].push_back(static_cast<uint16_t>(k));
    SpriteCommand* const first = batch_.store.get() + size_t{k} * kChunk;
    cursors_[band] = {first, first + kChunk};
    // The chunks left must hold the rest of this sprite, over every band at worst.
    if (storeChunks_ - batch_.used < cursors_.size()) batchLimit_ = batched_ + 1;
}

void Device::closeBatch() {
    for (size_t b = 0; b < cursors_.size(); ++b) {
        const std::vector<uint16_t>& chunks = batch_.chunks[b];
        if (!chunks.empty())
            batch_.lastFill[b] = static_cast<uint32_t>(
                cursors_[b].next - (batch_.store.get() + size_t{chunks.back()} * kChunk));
        cursors_[b] = {};
    }
    batchLimit_ = kBatchLimit;
}

void Device::resetBatch(SpriteBatch& batch) {
    for (std::vector<uint16_t>& c : batch.chunks)
        c.clear();
    batch.used = 0;
    batch.clear.reset();
    batch.textures.clear();
}

void Device::drawBand(const SpriteBatch& batch, size_t band, Surface& frame,
                      const RouteKernels& kernels) {
    const int32_t top = static_cast<int32_t>(band) * kBand;
    const int32_t bottom = std::min(top + kBand, static_cast<int32_t>(frame.height));
    if (batch.clear)
        fillWords(frame.row(static_cast<uint32_t>(top)), size_t(bottom - top) * frame.width,
                  *batch.clear);
    const std::vector<uint16_t>& chunks = batch.chunks[band];
    static_assert(kChunk <= kInOrder);
    const SpriteIndex* const order = inOrder();
    for (size_t k = 0; k < chunks.size(); ++k) {
        const uint32_t count = k + 1 == chunks.size() ? batch.lastFill[band] : kChunk;
        kernels.band(frame.data(), frame.width, top, bottom,
                     batch.store.get() + size_t{chunks[k]} * kChunk, order, order + count);
    }
}

void Device::drawHere(SpriteBatch& batch, Surface& frame) {
    for (size_t b = 0; b < cursors_.size(); ++b)
        drawBand(batch, b, frame, *kernels_);
    resetBatch(batch);
}

void Device::landFlight(bool next) {
    SpriteFlight& f = *flight_;
    // The calling thread takes the bands left, then waits for the rest.
    const uint32_t mine = f.pool->finish();
    if (f.full && next)
        f.callerBands =
            f.callerBands == SpriteFlight::kUnknown ? mine : (f.callerBands + mine + 1) / 2;
    resetBatch(f.batch);
    flying_ = false;
}

void Device::settleTarget(bool full) {
    if (flying_) landFlight(full); // batches land in order
    Surface& frame = *backBuffer_;
    if (batched_ == 0) {
        if (pendingClear_) fillWords(frame.data(), frame.count(), *pendingClear_);
        pendingClear_.reset();
        resetBatch(batch_);
        source_ = {};
        afterFlight_ = false;
        return;
    }
    // A full batch goes to the drawing threads where there are several, to be drawn while the
    // next is recorded: only frames of many sprites fill one, and those repay the threads. The
    // batch after one, if not tiny, is drawn on them too, the calling thread waiting, so that
    // the bands' pixels stay in the caches of the threads that drew the batches before.
    const bool share = full || (afterFlight_ && batched_ >= kBatchLimit / 8);
    closeBatch();
    batch_.clear = std::exchange(pendingClear_, std::nullopt);
    sinceClear_ += batched_;
    batched_ = 0;
    if (ramp_ != 0) { // the next batch twice this one, while they go to the threads
        ramp_ = full && 2 * ramp_ < kBatchLimit ? 2 * ramp_ : 0;
        if (ramp_ != 0) batchLimit_ = ramp_;
    }
    source_ = {};
    afterFlight_ = false;
    uint32_t threads = 1;
    if (kSpriteThreads && share && drawThreads != 1) {
        if (!pipeline_) pipeline_ = std::make_shared<PipelineScratch>();
        threads = pipeline_->drawingThreads(drawThreads, frame.height);
    }
    if (threads == 1) return drawHere(batch_, frame);
    if (!flight_) {
        flight_ = std::make_shared<SpriteFlight>();
        initSpriteBatch(flight_->batch);
        flight_->jobs.reserve(cursors_.size());
    }
    SpriteFlight& f = *flight_;
    std::swap(f.batch, batch_); // the flight's emptied batch is the next one recorded
    f.jobs.clear();
    for (size_t b = 0; b < cursors_.size(); ++b)
        if (f.batch.clear || !f.batch.chunks[b].empty()) f.jobs.push_back(static_cast<uint32_t>(b));
    const auto jobs = static_cast<uint32_t>(f.jobs.size());
    f.pool = &pipeline_->pool(threads);
    f.frame = &frame;
    f.kernels = kernels_;
    // Runs of bands, one a thread; the calling thread's are taken by the workers done first
    // while it records, and by it when it joins.
    f.full = full;
    const uint32_t mine = full && f.callerBands != SpriteFlight::kUnknown
                              ? std::min(f.callerBands, jobs)
                              : jobs / threads;
    f.firsts.resize(threads + 1);
    f.firsts[0] = 0;
    for (uint32_t t = 1; t <= threads; ++t)
        f.firsts[t] = mine + static_cast<uint32_t>(uint64_t{t - 1} * (jobs - mine) / (threads - 1));
    try {
        f.pool->start(
            f.jobs.data(), f.firsts.data(),
            [](void* context, uint32_t band, uint32_t) {
                const SpriteFlight& flight = *static_cast<const SpriteFlight*>(context);
                drawBand(flight.batch, band, *flight.frame, *flight.kernels);
            },
            &f);
    } catch (const std::system_error&) { // no thread to be had: the calling thread draws it
        return drawHere(f.batch, frame);
    }
    flying_ = true;
    if (full)
        afterFlight_ = true;
    else
        landFlight();
}

void Device::beginBatch() {
    const bool ramp = kSpriteThreads && bigFrames_ && !flying_ && drawThreads != 1;
    ramp_ = ramp ? kFirstBatch : 0;
    if (ramp) batchLimit_ = ramp_;
}

void Device::dropSprites() {
    ramp_ = 0;
    afterFlight_ = false;
    if (batched_ != 0) closeBatch();
    resetBatch(batch_);
    batched_ = 0;
    source_ = {};
}

void Device::refuseSprite() const {
    if (!inSprite_) raisePlatform(hrInvalidCall, "sprite Draw outside Begin and End");
    raisePlatform(hrInvalidCall, "empty texture");
}

bool Device::takeSource(const TextureRef& texture, const Rect& src) {
    const Texture& tex = *texture;
    if (!insideTexture(tex, src)) return false;
    if (batch_.textures.empty() || batch_.textures.back() != texture)
        batch_.textures.push_back(texture);
    const Surface& texels = tex.levels[0];
    Source s;
    s.texture = &tex;
    s.rect = src;
    s.texels = texels.row(static_cast<uint32_t>(src.top)) + src.left;
    s.pitch = texels.width;
    s.w = static_cast<uint32_t>(src.right - src.left);
    s.h = static_cast<uint32_t>(src.bottom - src.top);
    // Viewport sides are at most kMaxBackBufferSize, so every bound is a float exactly.
    const Viewport& v = state_.viewport;
    const int64_t lastX = int64_t{v.X} + v.Width - s.w, lastY = int64_t{v.Y} + v.Height - s.h;
    if (lastX >= v.X && lastY >= v.Y && s.h <= uint32_t{kBand}) {
        s.beforeX = static_cast<float>(int64_t{v.X} - 1);
        s.lastX = static_cast<float>(lastX);
        s.beforeY = static_cast<float>(int64_t{v.Y} - 1);
        s.lastY = static_cast<float>(lastY);
        s.sizeWord = sizeWord(s.w, s.h);
        s.area = uint64_t{s.w} * s.h;
    }
    source_ = s;
    return true;
}

void Device::recordSprite(const uint32_t* texels, uint64_t pitchColor, uint64_t place,
                          uint64_t pixels) {
    const int32_t top = static_cast<int16_t>(place >> 16);
    const int32_t last = (top + static_cast<int32_t>(place >> 48) - 1) >> kBandShift;
    for (int32_t b = top >> kBandShift; b <= last; ++b) {
        BandCursor& at = cursors_[static_cast<size_t>(b)];
        if (at.next == at.end) openChunk(static_cast<size_t>(b));
        put(at, {texels, pitchColor, place});
    }
    stats.spritePixels += pixels;
    if (++batched_ == batchLimit_) moveTarget(Pending::sprites); // full: drawn, another begins
}

void Device::drawPlainSpriteChecked(const TextureRef& tex, const Rect& src, float x, float y,
                                    Color color) {
    SpriteTransform xf;
    xf.translation = {x, y};
    drawSprite(tex, src, xf, color);
}

void Device::batchSprite(const TextureRef& tex, const Rect& src, float x, float y, Color color) {
    if (tex.get() != source_.texture || !sameRect(src, source_.rect))
        if (!takeSource(tex, src)) {
            SpriteTransform xf;
            xf.translation = {x, y};
            return drawGeneralSprite(*tex, src, xf, color);
        }
    const int32_t left = firstPixelAtOrAfter(x), top = firstPixelAtOrAfter(y);
    const Clip clip = clipOf(state_.viewport);
    // |left|, |top| <= 2^30: no sum overflows in 64 bits.
    const int32_t x0 = std::max(left, clip.x0);
    const auto x1 = static_cast<int32_t>(std::min<int64_t>(int64_t{left} + source_.w, clip.x1));
    const int32_t y0 = std::max(top, clip.y0);
    const auto y1 = static_cast<int32_t>(std::min<int64_t>(int64_t{top} + source_.h, clip.y1));
    if (x0 >= x1 || y0 >= y1) return;
    if (pending_ != Pending::sprites) moveTarget(Pending::sprites);
    const auto w = static_cast<uint32_t>(x1 - x0), h = static_cast<uint32_t>(y1 - y0);
    recordSprite(source_.texels + size_t(y0 - top) * source_.pitch + (x0 - left),
                 source_.pitch | uint64_t{color} << 32, placeWord(x0, y0) | sizeWord(w, h),
                 uint64_t{w} * h);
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
