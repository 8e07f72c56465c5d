// Drawing a draw's triangles tile by tile, on several threads. The calling thread sets every
// triangle up and sorts it into the 64 x 64 pixel tiles its box touches, in the order the
// triangles came; then the threads take tiles one at a time and draw each tile's triangles,
// clipped to the tile, in that order. A pixel lies in one tile, its triangles reach it in the
// same order as on one thread, and its values do not depend on the tile (the planes of
// TriangleSetup), so the picture is the one the calling thread alone would draw. A pending
// clear of the target is done by the tiles too, each just before its triangles, while the
// tile is in cache.
#include <kelpa/platform/device/device_pipeline.hpp>

#include <algorithm>

namespace kelpa::d3d {

TileRaster::TileRaster(uint32_t threads) : threads_(std::max(threads, 1u)) {}

TileRaster::~TileRaster() {
    stop_.store(true);
    draw_.fetch_add(1, std::memory_order_release);
    draw_.notify_all();
    for (std::thread& t : workers_)
        t.join();
}

void TileRaster::begin(const PixelState& ps, const TileClear& clear, uint32_t width,
                       uint32_t height) {
    ps_ = &ps;
    clear_ = clear;
    triangles_.clear();
    area_ = 0;
    width_ = int32_t(width);
    height_ = int32_t(height);
    columns_ = (width_ + kTile - 1) / kTile;
    rows_ = (height_ + kTile - 1) / kTile;
    const size_t count = size_t(columns_) * size_t(rows_);
    if (bins_.size() < count) bins_.resize(count);
    for (size_t i = 0; i < count; ++i)
        bins_[i].clear(); // keeps its capacity for the next draw
}

void TileRaster::add(const TriangleSetup& t) {
    const auto index = static_cast<uint32_t>(triangles_.size());
    triangles_.push_back(t);
    area_ += uint64_t(t.box.x1 - t.box.x0) * uint64_t(t.box.y1 - t.box.y0);
    for (int32_t r = t.box.y0 / kTile; r <= (t.box.y1 - 1) / kTile; ++r)
        for (int32_t c = t.box.x0 / kTile; c <= (t.box.x1 - 1) / kTile; ++c)
            bins_[size_t(r) * size_t(columns_) + size_t(c)].push_back(index);
}

uint64_t TileRaster::finish(bool always) {
    const PixelState& ps = *ps_;
    const bool clearing = clear_.color || clear_.depth;
    if (!clearing && triangles_.empty()) return 0;
    // Small draws are not worth waking the workers for.
    if (!clearing && (threads_ == 1 || (!always && area_ < kThreadedArea))) {
        uint64_t drawn = 0;
        for (const TriangleSetup& t : triangles_)
            drawn += rasterTriangle(ps, t, ps.viewport);
        return drawn;
    }
    work_.clear();
    for (int32_t i = 0; i < columns_ * rows_; ++i)
        if (clearing || !bins_[size_t(i)].empty()) work_.push_back(uint32_t(i));
    const auto count = static_cast<uint32_t>(work_.size());
    // The workers start with the first draw that needs them.
    while (workers_.size() + 1 < threads_)
        workers_.emplace_back([this] { serve(); });
    const uint32_t draw = draw_.load(std::memory_order_relaxed) + 1;
    workCount_.store(count, std::memory_order_release);
    finished_.store(0, std::memory_order_relaxed);
    pixels_.store(0, std::memory_order_relaxed);
    claim_.store(uint64_t{draw} << 32, std::memory_order_release);
    draw_.store(draw, std::memory_order_release);
    draw_.notify_all();
    drawTiles(draw);
    // Only tiles others are still drawing are waited for, not workers yet to wake.
    for (uint32_t done = finished_.load(std::memory_order_acquire); done != count;
         done = finished_.load(std::memory_order_acquire))
        finished_.wait(done, std::memory_order_acquire);
    // Retired: a worker still in drawTiles for this draw, which may yet read the next draw's
    // count, can no longer claim a tile of it.
    claim_.store((uint64_t{draw} << 32) | kRetired, std::memory_order_release);
    return pixels_.load(std::memory_order_relaxed);
}

void TileRaster::serve() {
    uint32_t seen = 0;
    for (;;) {
        draw_.wait(seen, std::memory_order_acquire);
        seen = draw_.load(std::memory_order_acquire);
        if (stop_.load()) return;
        drawTiles(seen);
    }
}

void TileRaster::drawTiles(uint32_t draw) {
    for (;;) {
        uint64_t c = claim_.load(std::memory_order_acquire);
        do {
            if (c >> 32 != draw || uint32_t(c) >= workCount_.load(std::memory_order_acquire))
                return;
        } while (!claim_.compare_exchange_weak(c, c + 1, std::memory_order_acq_rel,
                                               std::memory_order_acquire));
        // Until finished_ counts this tile, the draw's data stays as it is.
        pixels_.fetch_add(drawTile(work_[uint32_t(c)]), std::memory_order_relaxed);
        if (finished_.fetch_add(1, std::memory_order_acq_rel) + 1 ==
            workCount_.load(std::memory_order_relaxed))
            finished_.notify_all();
    }
}

uint64_t TileRaster::drawTile(uint32_t tile) const {
    const PixelState& ps = *ps_;
    const int32_t c = int32_t(tile) % columns_, r = int32_t(tile) / columns_;
    const PixelRect rect{c * kTile, r * kTile, std::min((c + 1) * kTile, width_),
                         std::min((r + 1) * kTile, height_)};
    const auto width = size_t(rect.x1 - rect.x0);
    for (int32_t y = rect.y0; y < rect.y1; ++y) {
        const size_t at = size_t(y) * ps.pitch + size_t(rect.x0);
        if (clear_.color) fillColor(ps.color + at, width, *clear_.color);
        if (clear_.depth) fillDepth(clear_.depthWords + at, width, *clear_.depth);
    }
    const PixelRect clip{std::max(rect.x0, ps.viewport.x0), std::max(rect.y0, ps.viewport.y0),
                         std::min(rect.x1, ps.viewport.x1), std::min(rect.y1, ps.viewport.y1)};
    uint64_t drawn = 0;
    if (clip.x0 < clip.x1 && clip.y0 < clip.y1)
        for (uint32_t t : bins_[tile])
            drawn += rasterTriangle(ps, triangles_[t], clip);
    return drawn;
}

} // namespace kelpa::d3d
