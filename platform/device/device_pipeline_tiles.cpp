// Drawing a draw's triangles with several threads. The calling thread sets every triangle up
// and sorts it into the 64 x 64 pixel tiles its box touches, in the order the triangles came;
// then the threads take tiles one at a time and draw each tile's triangles, clipped to the
// tile, in that order. A pixel lies in one tile, its triangles reach it in the same order as
// on one thread, and its values do not depend on the tile (the planes of TriangleSetup), so
// the picture is the one the calling thread alone would draw.
#include "platform/device/device_pipeline.hpp"

#include <algorithm>

namespace kelpa::d3d {

TileRaster::TileRaster(uint32_t threads) : threads_(std::max(threads, 1u)) {
    for (uint32_t i = 1; i < threads_; ++i)
        workers_.emplace_back([this] { serve(); });
}

TileRaster::~TileRaster() {
    {
        const std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : workers_)
        t.join();
}

void TileRaster::begin(const PixelState& ps) {
    ps_ = &ps;
    triangles_.clear();
    area_ = 0;
    const PixelRect& vp = ps.viewport;
    first_ = {vp.x0 / kTile, vp.y0 / kTile};
    columns_ = vp.x1 > vp.x0 ? (vp.x1 - 1) / kTile - first_.x + 1 : 0;
    rows_ = vp.y1 > vp.y0 ? (vp.y1 - 1) / kTile - first_.y + 1 : 0;
    const size_t count = size_t(std::max(columns_, 0)) * size_t(std::max(rows_, 0));
    if (bins_.size() < count) bins_.resize(count);
    for (size_t i = 0; i < count; ++i)
        bins_[i].clear(); // keeps its capacity for the next draw
}

void TileRaster::add(const TriangleSetup& t) {
    const auto index = static_cast<uint32_t>(triangles_.size());
    triangles_.push_back(t);
    area_ += uint64_t(t.box.x1 - t.box.x0) * uint64_t(t.box.y1 - t.box.y0);
    const int32_t c0 = t.box.x0 / kTile - first_.x, c1 = (t.box.x1 - 1) / kTile - first_.x;
    const int32_t r0 = t.box.y0 / kTile - first_.y, r1 = (t.box.y1 - 1) / kTile - first_.y;
    for (int32_t r = r0; r <= r1; ++r)
        for (int32_t c = c0; c <= c1; ++c)
            bins_[size_t(r) * size_t(columns_) + size_t(c)].push_back(index);
}

uint64_t TileRaster::finish(bool always) {
    const PixelState& ps = *ps_;
    if (triangles_.empty()) return 0;
    // Small draws are not worth waking the workers for.
    if (threads_ == 1 || (!always && area_ < kThreadedArea)) {
        uint64_t drawn = 0;
        for (const TriangleSetup& t : triangles_)
            drawn += rasterTriangle(ps, t, ps.viewport);
        return drawn;
    }
    work_.clear();
    for (int32_t i = 0; i < columns_ * rows_; ++i)
        if (!bins_[size_t(i)].empty()) work_.push_back(uint32_t(i));
    {
        const std::lock_guard lock(mutex_);
        nextWork_ = 0;
        pixels_ = 0;
        busy_ = threads_ - 1;
        ++generation_;
    }
    wake_.notify_all();
    drawTiles();
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return busy_ == 0; });
    return pixels_;
}

void TileRaster::serve() {
    uint64_t seen = 0;
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stop_ || generation_ != seen; });
            if (stop_) return;
            seen = generation_;
        }
        drawTiles();
        const std::lock_guard lock(mutex_);
        if (--busy_ == 0) done_.notify_one();
    }
}

void TileRaster::drawTiles() {
    const PixelState& ps = *ps_;
    uint64_t drawn = 0;
    for (;;) {
        const uint32_t w = nextWork_.fetch_add(1, std::memory_order_relaxed);
        if (w >= work_.size()) break;
        const uint32_t i = work_[w];
        const int32_t c = int32_t(i) % columns_ + first_.x, r = int32_t(i) / columns_ + first_.y;
        const PixelRect clip{
            std::max(c * kTile, ps.viewport.x0), std::max(r * kTile, ps.viewport.y0),
            std::min((c + 1) * kTile, ps.viewport.x1), std::min((r + 1) * kTile, ps.viewport.y1)};
        for (uint32_t t : bins_[i])
            drawn += rasterTriangle(ps, triangles_[t], clip);
    }
    const std::lock_guard lock(mutex_);
    pixels_ += drawn;
}

} // namespace kelpa::d3d
