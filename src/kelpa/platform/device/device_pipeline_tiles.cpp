// Drawing a draw's triangles band by band, on several threads. Each triangle set up is sorted
// into the bands of kBand rows its box touches, in the order the triangles came: those the
// calling thread sets up by it, those set up on the threads chunk by chunk by the thread that
// set the chunk up; then the threads take bands one at a time and draw each band's triangles,
// the calling thread's and then each chunk's in turn, clipped to the band, in that order. A pixel
// lies in one band, its triangles reach it in the same order as on one thread, and its values do
// not depend on the band (the planes of TriangleSetup), so the picture is the one the calling
// thread alone would draw. A pending clear of the target is done by the bands too, each just before
// its triangles, while the band is in cache.
//
// Bands run the target's whole width, and each thread's bands lie together, the same ones draw
// after draw (WorkerPool): its pixels are then one stretch of memory that stays in its caches.
// Tiles of 64 x 64 pixels, measured on the AMD EPYC virtual machine, cost half as much again a
// pixel on one thread, rows of four cache lines defeating the processor's prefetching, and
// three to five times as much beside other threads, whose tiles' lines, one either side, the
// prefetching pulls away from them.
#include <kelpa/platform/device/device_pipeline.hpp>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>

namespace kelpa::d3d {

namespace {

// Asks for the cache lines of a set-up.
void prefetch(const TriangleSetup& t) {
    constexpr uintptr_t kLine = 64;
    const auto end = reinterpret_cast<uintptr_t>(&t + 1);
    for (uintptr_t at = reinterpret_cast<uintptr_t>(&t) & ~(kLine - 1); at < end; at += kLine)
        __builtin_prefetch(reinterpret_cast<const void*>(at));
}

} // namespace

uint32_t PipelineScratch::drawingThreads(uint32_t asked, uint32_t rows) {
    if (asked != 0) return asked;
    if (processors == 0) processors = processorsAllowed();
    const uint32_t bands = (rows + BandRaster::kBand - 1) / BandRaster::kBand;
    return std::max(1u, std::min(processors, bands / 2));
}

WorkerPool& PipelineScratch::pool(uint32_t threads) {
    if (!workers || workers->threads() != threads) {
        workers.reset(); // its threads end before others start
        workers = std::make_unique<WorkerPool>(threads);
    }
    return *workers;
}

void BandRaster::begin(const PixelState& ps, const BandClear& clear, uint32_t width,
                       uint32_t height, WorkerPool& pool) {
    pool_ = &pool;
    pixels_.resize(pool.threads());
    ps_ = &ps;
    clear_ = clear;
    triangles_.clear();
    area_ = 0;
    width_ = int32_t(width);
    height_ = int32_t(height);
    bands_ = (height_ + kBand - 1) / kBand;
    if (bins_.size() < size_t(bands_)) bins_.resize(size_t(bands_));
    for (int32_t i = 0; i < bands_; ++i)
        bins_[size_t(i)].clear(); // keeps its capacity for the next draw
    chunkCount_ = 0;
    chunkTriangles_ = 0;
}

void BandRaster::openChunks(uint32_t count) {
    if (chunks_.size() < count) chunks_.resize(count);
    chunkCount_ = count;
    for (uint32_t i = 0; i < count; ++i)
        chunks_[i].setups.clear();
}

void BandRaster::sortChunk(uint32_t i) {
    Chunk& c = chunks_[i];
    c.starts.assign(size_t(bands_) + 1, 0);
    c.area = 0;
    // A counting sort: each band's count, where each band starts, then the indices in order.
    for (const TriangleSetup& t : c.setups) {
        c.area += uint64_t(t.box.x1 - t.box.x0) * uint64_t(t.box.y1 - t.box.y0);
        for (int32_t b = t.box.y0 / kBand; b <= (t.box.y1 - 1) / kBand; ++b)
            ++c.starts[size_t(b) + 1];
    }
    for (size_t b = 1; b <= size_t(bands_); ++b)
        c.starts[b] += c.starts[b - 1];
    c.order.resize(c.starts[size_t(bands_)]);
    for (auto index = uint32_t(0); index < uint32_t(c.setups.size()); ++index) {
        const PixelRect& box = c.setups[index].box;
        for (int32_t b = box.y0 / kBand; b <= (box.y1 - 1) / kBand; ++b)
            c.order[c.starts[size_t(b)]++] = index;
    }
    // starts[b] now holds where band b ends, which is where band b + 1 starts.
    for (size_t b = size_t(bands_); b > 0; --b)
        c.starts[b] = c.starts[b - 1];
    c.starts[0] = 0;
}

void BandRaster::closeChunks() {
    bandChunked_.assign(size_t(bands_), 0);
    for (uint32_t i = 0; i < chunkCount_; ++i) {
        const Chunk& c = chunks_[i];
        area_ += c.area;
        chunkTriangles_ += c.setups.size();
        for (size_t b = 0; b < size_t(bands_); ++b)
            bandChunked_[b] += c.starts[b + 1] - c.starts[b];
    }
}

void BandRaster::add(const TriangleSetup& t) {
    const auto index = static_cast<uint32_t>(triangles_.size());
    triangles_.push_back(t);
    area_ += uint64_t(t.box.x1 - t.box.x0) * uint64_t(t.box.y1 - t.box.y0);
    for (int32_t b = t.box.y0 / kBand; b <= (t.box.y1 - 1) / kBand; ++b)
        bins_[size_t(b)].push_back(index);
}

uint64_t BandRaster::drawAlone() {
    const PixelState& ps = *ps_;
    const size_t words = size_t(width_) * size_t(height_);
    if (clear_.color) fillColor(ps.color, words, *clear_.color);
    if (clear_.depth) fillDepth(clear_.depthWords, words, *clear_.depth);
    clear_ = {};
    uint64_t drawn = 0;
    for (const TriangleSetup& t : triangles_)
        drawn += rasterTriangle(ps, t, ps.viewport);
    for (uint32_t i = 0; i < chunkCount_; ++i)
        for (const TriangleSetup& t : chunks_[i].setups)
            drawn += rasterTriangle(ps, t, ps.viewport);
    triangles_.clear();
    chunkCount_ = 0;
    chunkTriangles_ = 0;
    area_ = 0;
    return drawn;
}

uint64_t BandRaster::finish(bool always) {
    const bool clearing = clear_.color || clear_.depth;
    const size_t triangles = triangles_.size() + chunkTriangles_;
    if (!clearing && triangles == 0) return 0;
    // The work in pixels: the boxes, and a clear at a quarter, its stores being cheap.
    const uint64_t cleared = clearing ? uint64_t(width_) * uint64_t(height_) : 0;
    const bool small =
        area_ + cleared / 4 < kThreadedWork || area_ < kThreadedTriangle * uint64_t(triangles);
    if (threads() == 1 || (!always && small)) return drawAlone();

    // Thread t's own rows are the t-th of threads() runs of them, top to bottom, each run of
    // about the same cost: a band's cost spread evenly over its rows, a run ending at any
    // multiple of kRunRows, so that a band the run's end falls in is drawn in two pieces, by
    // the two threads. Runs of whole bands left a thread a band's cost (a fifth of a run, in
    // the middle of a sphere) short of the others, or over them.
    const auto n = size_t(bands_);
    if (bandCost_.size() != n) bandCost_.assign(n, 1.0f);
    bandTime_.assign(n, 0);
    costBefore_.resize(n + 1);
    costBefore_[0] = 0;
    for (size_t b = 0; b < n; ++b)
        costBefore_[b + 1] = costBefore_[b] + bandCost_[b];
    const auto rowsOf = [&](size_t b) { return std::min(kBand, height_ - int32_t(b) * kBand); };
    // What rows [0, y) cost.
    const auto costTo = [&](int32_t y) {
        const auto b = size_t(y / kBand);
        if (b >= n) return costBefore_[n];
        return costBefore_[b] + double(bandCost_[b]) * (y - int32_t(b) * kBand) / rowsOf(b);
    };
    const double share = costBefore_[n] / threads();
    // The runs of the draw before stay while none costs much more than its share: moving rows
    // to another thread moves their pixels to that thread's caches.
    bool keep = owned_.size() == threads() + 1 && owned_.back() == uint32_t(height_);
    for (uint32_t thread = 0; keep && thread < threads(); ++thread)
        keep = costTo(int32_t(owned_[thread + 1])) - costTo(int32_t(owned_[thread])) <=
               share * kRunSlack;
    if (!keep) {
        owned_.assign(threads() + 1, uint32_t(height_));
        owned_[0] = 0;
        size_t b = 0;
        for (uint32_t thread = 1; thread < threads(); ++thread) {
            const double want = share * thread;
            while (b + 1 < n && costBefore_[b + 1] < want)
                ++b;
            const double into = bandCost_[b] > 0 ? (want - costBefore_[b]) / bandCost_[b] : 0;
            const double row = double(b) * kBand + std::clamp(into, 0.0, 1.0) * rowsOf(b);
            const auto cut = int32_t(row / kRunRows + 0.5) * kRunRows; // row >= 0
            owned_[thread] = uint32_t(std::clamp(cut, int32_t(owned_[thread - 1]), height_));
        }
    }
    pieces_.clear();
    work_.clear();
    firsts_.clear();
    for (uint32_t thread = 0; thread < threads(); ++thread) {
        firsts_.push_back(uint32_t(work_.size()));
        for (auto y = int32_t(owned_[thread]); y < int32_t(owned_[thread + 1]);) {
            const auto b = uint32_t(y / kBand);
            const int32_t to = std::min(int32_t(owned_[thread + 1]), int32_t(b + 1) * kBand);
            if (clearing || !bins_[b].empty() || (chunkCount_ != 0 && bandChunked_[b] != 0)) {
                work_.push_back(uint32_t(pieces_.size()));
                pieces_.push_back({b, y, to, 0});
            }
            y = to;
        }
    }
    firsts_.push_back(uint32_t(work_.size()));
    for (Count& c : pixels_)
        c.pixels = 0;
    auto job = [this](uint32_t piece, uint32_t thread) {
        const auto start = std::chrono::steady_clock::now();
        Piece& p = pieces_[piece];
        pixels_[thread].pixels += drawRows(p);
        p.time = uint32_t(std::min<int64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                std::chrono::steady_clock::now() - start)
                                                .count(),
                                            INT32_MAX));
    };
    pool_->run(work_, firsts_, job);
    for (const Piece& p : pieces_)
        bandTime_[p.band] =
            uint32_t(std::min<uint64_t>(uint64_t{bandTime_[p.band]} + p.time, INT32_MAX));
    // Slowly, so that the runs stay as they are from draw to draw unless the draws change.
    for (size_t b = 0; b < n; ++b)
        bandCost_[b] += (float(bandTime_[b]) + 1.0f - bandCost_[b]) / 16;
    uint64_t drawn = 0;
    for (const Count& c : pixels_)
        drawn += c.pixels;
    return drawn;
}

uint64_t BandRaster::drawRows(const Piece& piece) const {
    const PixelState& ps = *ps_;
    const uint32_t band = piece.band;
    const int32_t y0 = piece.y0, y1 = piece.y1;
    const size_t at = size_t(y0) * ps.pitch, words = size_t(y1 - y0) * ps.pitch;
    if (clear_.color) fillColor(ps.color + at, words, *clear_.color);
    if (clear_.depth) fillDepth(clear_.depthWords + at, words, *clear_.depth);
    const PixelRect clip{ps.viewport.x0, std::max(y0, ps.viewport.y0), ps.viewport.x1,
                         std::min(y1, ps.viewport.y1)};
    uint64_t drawn = 0;
    if (clip.x0 >= clip.x1 || clip.y0 >= clip.y1) return 0;
    for (uint32_t t : bins_[band])
        drawn += rasterTriangle(ps, triangles_[t], clip);
    // A chunk's set-ups were written by the thread that set it up, and come from its caches
    // while the triangle before is drawn.
    for (uint32_t i = 0; i < chunkCount_; ++i) {
        const Chunk& c = chunks_[i];
        const uint32_t from = c.starts[band], to = c.starts[band + 1];
        if (from != to) prefetch(c.setups[c.order[from]]);
        for (uint32_t k = from; k < to; ++k) {
            if (k + 1 < to) prefetch(c.setups[c.order[k + 1]]);
            drawn += rasterTriangle(ps, c.setups[c.order[k]], clip);
        }
    }
    return drawn;
}

} // namespace kelpa::d3d
