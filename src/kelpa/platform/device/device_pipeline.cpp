// The triangle pipeline of the device: vertex stage, clipping, projection, culling, fill.
//
// Triangles are clipped in clip space against the near plane (z >= 0), the far plane
// (z <= w), w > 0 and, only when a vertex lies beyond it, a wide guard band; everything else
// that leaves the viewport is left to the rasteriser, which draws only inside the viewport.
// A clipped triangle becomes a convex polygon drawn as a fan.
#include <kelpa/platform/device/device_pipeline.hpp>

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

namespace kelpa::d3d {
namespace {

// Signed distance of v to clip plane `plane`; inside where >= 0.
float planeDistance(const ClipVertex& v, uint32_t plane) {
    switch (plane) {
    case PLANE_NEAR:
        return v.z;
    case PLANE_FAR:
        return v.w - v.z;
    case PLANE_W:
        return v.w - kMinW;
    case PLANE_GUARD_LEFT:
        return v.x + kGuardBand * v.w;
    case PLANE_GUARD_RIGHT:
        return kGuardBand * v.w - v.x;
    case PLANE_GUARD_TOP:
        return kGuardBand * v.w - v.y;
    default: // PLANE_GUARD_BOTTOM
        return v.y + kGuardBand * v.w;
    }
}

// Always from the inside vertex towards the outside one, so that two triangles sharing a
// clipped edge compute the same new vertex.
ClipVertex intersect(const ClipVertex& in, const ClipVertex& out, float din, float dout) {
    const float t = din / (din - dout);
    ClipVertex r;
    r.x = in.x + (out.x - in.x) * t;
    r.y = in.y + (out.y - in.y) * t;
    r.z = in.z + (out.z - in.z) * t;
    r.w = in.w + (out.w - in.w) * t;
    for (uint32_t k = 0; k < kAttrs; ++k)
        r.attr[k] = in.attr[k] + (out.attr[k] - in.attr[k]) * t;
    return r;
}

constexpr int kMaxPolygon = 3 + kClipPlanes;

// Sutherland-Hodgman against the planes named in `planes`; returns the vertex count. Each
// plane adds at most one vertex to a convex polygon; should rounding make the polygon cross a
// plane more often than that, the vertices past kMaxPolygon are dropped.
int clipPolygon(ClipVertex (&poly)[kMaxPolygon], int n, uint32_t planes) {
    ClipVertex tmp[kMaxPolygon];
    for (uint32_t plane = 0; plane < kClipPlanes && n >= 3; ++plane) {
        if (!(planes & (1u << plane))) continue;
        int m = 0;
        for (int i = 0; i < n; ++i) {
            const ClipVertex& a = poly[i];
            const ClipVertex& b = poly[(i + 1) % n];
            const float da = planeDistance(a, plane), db = planeDistance(b, plane);
            const bool ain = da >= 0.0f, bin = db >= 0.0f;
            if (ain && m < kMaxPolygon) tmp[m++] = a;
            if (ain != bin && m < kMaxPolygon)
                tmp[m++] = ain ? intersect(a, b, da, db) : intersect(b, a, db, da);
        }
        n = m;
        std::copy(tmp, tmp + n, poly);
    }
    return n;
}

// llround for what a screen position can be, without a call: halves away from zero.
int64_t roundToInt(double v) {
    auto i = static_cast<int64_t>(v);
    const double f = v - static_cast<double>(i);
    i += int64_t{f >= 0.5} - int64_t{f <= -0.5};
    return i;
}

bool finite(const ScreenVertex& s) {
    return std::isfinite(s.z) && std::isfinite(s.a[I_Q]);
}

// Twice the signed screen area in fixed point; positive when clockwise on screen (y down).
int64_t area2(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c) {
    return (b.X - a.X) * (c.Y - a.Y) - (b.Y - a.Y) * (c.X - a.X);
}

bool culled(uint32_t cullMode, int64_t area) {
    if (area == 0) return true;
    if (cullMode == CULL_CCW) return area < 0;
    if (cullMode == CULL_CW) return area > 0;
    return false;
}

// Past this many triangles, a draw's set-up stays on the calling thread: the triangles set up
// on the others wait for the bands in storage of their own.
constexpr uint32_t kSharedSetUpMost = 1u << 18;

// A triangle's polygon on screen, clipped, and the storage it takes.
struct Polygon {
    ScreenVertex screen[kMaxPolygon], flatScreen[kMaxPolygon];
    const ScreenVertex* sv[kMaxPolygon];
    ClipVertex poly[kMaxPolygon];
};

// Triangles on the calling thread are drawn a few behind their set-up, in the same order, and
// the rows of a small one are asked for from memory when it is set up: scattered small
// triangles otherwise wait on the rows of every one in turn.
class DrawAhead {
  public:
    static constexpr uint32_t kDepth = 8;
    DrawAhead(const PixelState& ps, uint64_t& pixels) : ps_(ps), pixels_(pixels) {}
    ~DrawAhead() { // draws what is left
        for (; count_ != 0; --count_, first_ = (first_ + 1) % kDepth)
            pixels_ += rasterTriangle(ps_, slot_[first_], ps_.viewport);
    }
    DrawAhead(const DrawAhead&) = delete;
    DrawAhead& operator=(const DrawAhead&) = delete;

    // A slot for the next triangle's set-up, the oldest one drawn first when all are taken.
    TriangleSetup& next() {
        if (count_ == kDepth) {
            pixels_ += rasterTriangle(ps_, slot_[first_], ps_.viewport);
            first_ = (first_ + 1) % kDepth;
            --count_;
        }
        return slot_[(first_ + count_) % kDepth];
    }
    // The slot next() gave holds a triangle to draw.
    void push() {
        const TriangleSetup& t = slot_[(first_ + count_) % kDepth];
        ++count_;
        if (t.box.y1 - t.box.y0 > 8 || t.box.x1 - t.box.x0 > 16) return;
        for (int32_t y = t.box.y0; y < t.box.y1; ++y) {
            const size_t row = size_t(y) * ps_.pitch;
            for (const size_t at : {row + size_t(t.box.x0), row + size_t(t.box.x1 - 1)}) {
                __builtin_prefetch(ps_.color + at, 1);
                if (ps_.depth) __builtin_prefetch(ps_.depth + at, 1);
            }
        }
    }

  private:
    const PixelState& ps_;
    uint64_t& pixels_;
    TriangleSetup slot_[kDepth];
    uint32_t first_ = 0, count_ = 0;
};

} // namespace

void ScreenMapping::place(const ClipVertex& v, ScreenVertex& s) const {
    const double q = 1.0 / v.w;
    const double sx = x0 + (v.x * q + 1.0) * halfW;
    const double sy = y0 + (1.0 - v.y * q) * halfH;
    s.z = (minZ + v.z * q * zScale) * kDepthMax;
    s.a[I_Q] = static_cast<float>(q);
    if (!std::isfinite(sx) || !std::isfinite(sy)) {
        s.z = NAN;
        return;
    }
    s.X = roundToInt(sx * 256.0);
    s.Y = roundToInt(sy * 256.0);
}

void ScreenMapping::values(const ClipVertex& v, ScreenVertex& s) {
    for (uint32_t k = 0; k < kLanes; ++k)
        s.a[k] = v.attr[kLaneAttr[k]];
    s.a[I_UQ] = v.attr[A_U] * s.a[I_Q];
    s.a[I_VQ] = v.attr[A_V] * s.a[I_Q];
}

void Device::drawTriangles(const MeshVertex* vertices, uint32_t vertexCount,
                           const uint32_t* indices, uint32_t triangleCount, bool vertexColors) {
    enter(Call::DrawPrimitive, triangleCount, vertexCount);
    if (triangleCount == 0) return;
    if (vertices == nullptr || indices == nullptr)
        raisePlatform(hrInvalidCall, "no vertices or indices");
    // Whether any index is out of range, in a loop the compiler does with vectors.
    const size_t indexCount = size_t{triangleCount} * 3;
    uint32_t outOfRange = 0;
    for (size_t i = 0; i < indexCount; ++i)
        outOfRange |= uint32_t{indices[i] >= vertexCount};
    if (outOfRange != 0) raisePlatform(hrInvalidCall, "vertex index out of range");
    const Viewport& vp = state_.viewport;
    if (vp.Width == 0 || vp.Height == 0) return;

    if (!pipeline_) pipeline_ = std::make_shared<PipelineScratch>();
    PipelineScratch& scratch = *pipeline_;
    VertexSet& calling = scratch.vertices;
    calling.fit(vertexCount);
    if (++scratch.generation == 0) { // wrapped: forget every stamp
        calling.forget();
        for (VertexSet& set : scratch.threadVertices)
            set.forget();
        scratch.generation = 1;
    }
    const uint32_t gen = scratch.generation;

    const ScreenMapping map{static_cast<double>(vp.X),
                            static_cast<double>(vp.Y),
                            vp.Width / 2.0,
                            vp.Height / 2.0,
                            static_cast<double>(vp.MinZ),
                            static_cast<double>(vp.MaxZ) - vp.MinZ};
    // Solid triangles are drawn in bands when there are threads to share them.
    const uint32_t threads = scratch.drawingThreads(drawThreads, backBuffer_->height);
    const uint32_t fill = state_.renderStates[RS_FILLMODE];
    const bool solid = fill != FILL_POINT && fill != FILL_WIREFRAME;
    // The reference draws straight, to be the plainest twin.
    const bool banded = solid && pixelKernels != PixelKernels::reference && threads > 1;
    // A full clear still pending is landed here with the widest stores, or by the bands, each
    // band just before its triangles; sprites still batched land first, with their own clear.
    BandClear clear;
    Surface* frame = nullptr;
    Surface* depthSurface = nullptr;
    if (pixelKernels != PixelKernels::reference) {
        frame = &targetLeavingClear(clear.color);
        if (depthStencil_) {
            depthSurface = &depthLeavingClear(clear.depth);
            clear.depthWords = depthSurface->data();
        }
    } else {
        frame = &target();
        if (depthStencil_) depthSurface = &depth();
    }
    if (!banded) {
        const size_t words = frame->count();
        if (clear.color) fillColor(frame->data(), words, *clear.color);
        if (clear.depth) fillDepth(clear.depthWords, words, *clear.depth);
    }
    const PixelState ps = resolvePixelState(
        state_, pixelKernels == PixelKernels::reference ? nullptr : kernels_, *frame, depthSurface);
    const uint32_t cullMode = state_.renderStates[RS_CULLMODE];
    uint64_t drawnTriangles = 0, pixels = 0;

    BandRaster* bands = nullptr;
    if (banded) {
        bands = &scratch.bands;
        bands->begin(ps, clear, frame->width, frame->height, scratch.pool(threads));
    }
    TriangleSetup setup;
    // The reference draws each triangle as it is set up, to be the plainest twin.
    std::optional<DrawAhead> ahead;
    if (!bands && pixelKernels != PixelKernels::reference) ahead.emplace(ps, pixels);

    Polygon polygon;
    const VertexStage stage(state_, vertexColors, scratch.lights, scratch.lightTerms);
    // Lights, fogs and maps the values of a vertex of a triangle to be drawn, once, in `set`.
    const auto shadeIn = [&](VertexSet& set, uint32_t index) {
        if (set.shaded[index] == gen) return;
        set.shaded[index] = gen;
        ClipVertex& cv = set.vertices[index];
        stage.shade(vertices[index], cv);
        if (!(cv.outcode & OUT_MUST_CLIP)) ScreenMapping::values(cv, cv.s);
    };
    const auto shade = [&](uint32_t index) { shadeIn(calling, index); };
    // Places the vertices of triangles [from, to) in `set`, each once, and lights together
    // those of the triangles drawn without clipping, where the vertex stage can light them with
    // vectors (the reference lights one at a time, as its triangles ask).
    const auto prepare = [&](VertexSet& set, uint32_t from, uint32_t to) {
        for (size_t i = size_t{from} * 3; i < size_t{to} * 3; ++i) {
            const uint32_t index = indices[i];
            if (set.placed[index] == gen) continue;
            set.placed[index] = gen;
            ClipVertex& cv = set.vertices[index];
            stage.position(vertices[index], cv);
            if (!(cv.outcode & OUT_MUST_CLIP)) map.place(cv, cv.s);
        }
        if (!stage.batched || pixelKernels == PixelKernels::reference) return;
        set.toShade.clear();
        for (uint32_t t = from; t < to; ++t) {
            const uint32_t* const tri = indices + 3 * size_t{t};
            const ClipVertex* v[3] = {&set.vertices[tri[0]], &set.vertices[tri[1]],
                                      &set.vertices[tri[2]]};
            if ((v[0]->outcode & v[1]->outcode & v[2]->outcode) != 0 ||
                ((v[0]->outcode | v[1]->outcode | v[2]->outcode) & OUT_MUST_CLIP) ||
                !finite(v[0]->s) || !finite(v[1]->s) || !finite(v[2]->s) ||
                culled(cullMode, area2(v[0]->s, v[1]->s, v[2]->s)))
                continue;
            for (int k = 0; k < 3; ++k)
                if (set.shaded[tri[k]] != gen) {
                    set.shaded[tri[k]] = gen;
                    set.toShade.push_back(tri[k]);
                }
        }
        stage.shadeBatch(kernels_->vertices, vertices, set.toShade.data(), set.toShade.size(),
                         set.vertices.data());
        for (const uint32_t index : set.toShade) {
            ClipVertex& cv = set.vertices[index];
            ScreenMapping::values(cv, cv.s);
        }
    };
    // The screen polygon of a triangle whose vertices are in `set`, its vertex count, or 0 for
    // one not drawn: wholly outside a plane, clipped away, not finite or culled. `light` lights
    // a vertex of a triangle drawn.
    const auto screenPolygon = [&](const VertexSet& set, const uint32_t* tri, const auto& light,
                                   Polygon& out) -> int {
        const ClipVertex* v[3] = {&set.vertices[tri[0]], &set.vertices[tri[1]],
                                  &set.vertices[tri[2]]};
        const uint32_t all = v[0]->outcode & v[1]->outcode & v[2]->outcode;
        const uint32_t any = v[0]->outcode | v[1]->outcode | v[2]->outcode;
        if (all != 0) return 0; // wholly outside one plane

        int n = 3;
        if (!(any & OUT_MUST_CLIP)) {
            for (int k = 0; k < 3; ++k)
                out.sv[k] = &v[k]->s;
        } else {
            for (int k = 0; k < 3; ++k) {
                light(tri[k]);
                out.poly[k] = *v[k];
            }
            n = std::min(clipPolygon(out.poly, 3, any & OUT_MUST_CLIP), kMaxPolygon);
            for (int k = 0; k < n; ++k) {
                out.screen[k] = map.project(out.poly[k]);
                out.sv[k] = &out.screen[k];
            }
        }
        if (n < 3) return 0;
        for (int k = 0; k < n; ++k)
            if (!finite(*out.sv[k])) return 0;

        // One decision for the whole polygon: the sum of its fan's areas.
        int64_t area = 0;
        for (int k = 1; k + 1 < n; ++k)
            area += area2(*out.sv[0], *out.sv[k], *out.sv[k + 1]);
        if (culled(cullMode, area)) return 0;
        if (!(any & OUT_MUST_CLIP))
            for (int k = 0; k < 3; ++k)
                light(tri[k]);

        if (ps.flat) { // the first vertex of the triangle gives the colour of all of it
            for (int k = 0; k < n; ++k) {
                out.flatScreen[k] = *out.sv[k];
                for (uint32_t lane = I_B; lane <= I_SR; ++lane)
                    out.flatScreen[k].a[lane] = v[0]->attr[kLaneAttr[lane]];
                out.sv[k] = &out.flatScreen[k];
            }
        }
        return n;
    };
    // Chunk by chunk, so that the vertices processed are still in cache when their triangles
    // are drawn. Only the vertices that the triangles use are placed, each once, and only those
    // of triangles that are not culled away are lit.
    constexpr uint32_t kChunk = 1024; // triangles
    // A draw for the bands starts with a short chunk, enough to judge its triangles by.
    constexpr uint32_t kFirstChunk = 256;
    uint32_t first = 0, end = 0;
    for (; first < triangleCount; first = end) {
        // Past the first chunk, a draw the bands still take has the rest set up on their
        // threads too (below).
        if (first != 0 && bands && triangleCount - first >= kChunk &&
            triangleCount <= kSharedSetUpMost && vertexCount / 4 <= triangleCount)
            break;
        end = std::min(triangleCount, first + (first == 0 && bands ? kFirstChunk : kChunk));
        prepare(calling, first, end);
        for (uint32_t t = first; t < end; ++t) {
            const int n = screenPolygon(calling, indices + 3 * size_t{t}, shade, polygon);
            if (n == 0) continue;
            ++drawnTriangles;
            const ScreenVertex* const* sv = polygon.sv;
            switch (ps.fillMode) {
            case FILL_POINT:
                for (int k = 0; k < n; ++k)
                    pixels += rasterPoint(ps, *sv[k]);
                break;
            case FILL_WIREFRAME:
                for (int k = 0; k < n; ++k)
                    pixels += rasterLine(ps, *sv[k], *sv[(k + 1) % n]);
                break;
            default:
                for (int k = 1; k + 1 < n; ++k) {
                    if (ahead) {
                        if (setUpTriangle(*sv[0], *sv[k], *sv[k + 1], ps, ahead->next()))
                            ahead->push();
                        continue;
                    }
                    if (!setUpTriangle(*sv[0], *sv[k], *sv[k + 1], ps, setup)) continue;
                    if (bands)
                        bands->add(setup);
                    else
                        pixels += rasterTriangle(ps, setup, ps.viewport);
                }
                break;
            }
        }
        // A draw of many tiny triangles is mostly their set-up, on this thread: sorting them
        // into bands costs more than the threads give back.
        if (bands && !shareEveryDraw && bands->tooSmallToShare()) {
            pixels += bands->drawAlone();
            bands = nullptr;
            ahead.emplace(ps, pixels);
        }
    }
    if (first < triangleCount) { // the rest, shared
        // Vertices or triangles a job: small runs, for the threads to end together.
        constexpr uint32_t kJob = 256;
        WorkerPool& pool = scratch.pool(threads);
        scratch.threadVertices.resize(pool.threads());
        // Where there are not too many vertices, each thread places and lights those of its
        // triangles in a set of its own, as the calling thread does: only the vertices of drawn
        // triangles are lit, and the set-up reads them where they were written. A vertex of two
        // threads' triangles is done by both, to the same values. Otherwise every vertex is
        // placed and lit first, a run of them a job: the same values, vertex by vertex.
        const bool ownSets = vertexCount <= PipelineScratch::kOwnVerticesMost;
        auto light = [&](uint32_t job, uint32_t thread) {
            const uint32_t from = job * kJob, to = std::min(vertexCount, from + kJob);
            std::vector<uint32_t>& together = scratch.threadVertices[thread].toShade;
            together.clear();
            for (uint32_t i = from; i < to; ++i) {
                ClipVertex& cv = calling.vertices[i];
                stage.position(vertices[i], cv);
                if (!(cv.outcode & OUT_MUST_CLIP)) {
                    map.place(cv, cv.s);
                    if (stage.batched) {
                        together.push_back(i);
                        continue;
                    }
                }
                stage.shade(vertices[i], cv);
                if (!(cv.outcode & OUT_MUST_CLIP)) ScreenMapping::values(cv, cv.s);
            }
            stage.shadeBatch(kernels_->vertices, vertices, together.data(), together.size(),
                             calling.vertices.data());
            for (const uint32_t i : together) {
                ClipVertex& cv = calling.vertices[i];
                ScreenMapping::values(cv, cv.s);
            }
        };
        if (!ownSets) pool.runEach((vertexCount + kJob - 1) / kJob, light);
        // Then the triangles, a chunk a job, each sorted into the bands where it was set up.
        const uint32_t chunks = (triangleCount - first + kJob - 1) / kJob;
        bands->openChunks(chunks);
        scratch.chunkDrawn.resize(chunks);
        auto setUp = [&](uint32_t chunk, uint32_t thread) {
            const uint32_t from = first + chunk * kJob, to = std::min(triangleCount, from + kJob);
            VertexSet& set = ownSets ? scratch.threadVertices[thread] : calling;
            if (ownSets) {
                set.fit(vertexCount);
                prepare(set, from, to);
            }
            std::vector<TriangleSetup>& out = bands->chunk(chunk);
            out.clear();
            Polygon own;
            TriangleSetup t;
            const auto lit = [&](uint32_t index) {
                if (ownSets) shadeIn(set, index);
            };
            uint32_t drawn = 0;
            for (uint32_t i = from; i < to; ++i) {
                const int n = screenPolygon(set, indices + 3 * size_t{i}, lit, own);
                if (n == 0) continue;
                ++drawn;
                for (int k = 1; k + 1 < n; ++k)
                    if (setUpTriangle(*own.sv[0], *own.sv[k], *own.sv[k + 1], ps, t))
                        out.push_back(t);
            }
            scratch.chunkDrawn[chunk] = drawn;
            bands->sortChunk(chunk);
        };
        pool.runEach(chunks, setUp);
        for (uint32_t chunk = 0; chunk < chunks; ++chunk)
            drawnTriangles += scratch.chunkDrawn[chunk];
        bands->closeChunks();
    }
    ahead.reset();
    if (bands) pixels += bands->finish(shareEveryDraw);
    stats.triangles += drawnTriangles;
    stats.trianglePixels += pixels;
}

} // namespace kelpa::d3d
