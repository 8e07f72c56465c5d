#pragma once
// Private to the device: the stages of drawTriangles and the buffers they share. Vertices are
// placed, and lit where their triangles are drawn, once per draw (vertex stage); triangles are
// clipped in clip space, projected and set up (device_pipeline.cpp), then rasterised and
// shaded by kernels chosen once per draw (raster stage: device_pipeline_raster.cpp and
// device_pipeline_span_<route>.cpp), on the calling thread or band by band on several
// (device_pipeline_tiles.cpp).
#include <kelpa/platform/device/device.hpp>
#include <kelpa/platform/device/device_workers.hpp>
#include <kelpa/platform/device/sprite_kernel.hpp>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace kelpa::d3d {

// What the raster stage interpolates across a triangle, besides depth. The first eight are
// 0..255 lanes, interpolated in fixed point, in the byte order of a packed colour (fog 255 =
// no fog); then 1/w and the texture coordinates divided by w, as floats.
enum Interp : uint32_t {
    I_B,
    I_G,
    I_R,
    I_A,
    I_SB,
    I_SG,
    I_SR,
    I_FOG,
    kLanes,
    I_Q = kLanes,
    I_UQ,
    I_VQ,
    kInterp
};

struct ScreenVertex {
    int64_t X = 0, Y = 0; // position in 1/256 pixel; pixel centres at whole pixels
    double z = 0;         // depth in units of the 24-bit buffer
    float a[kInterp] = {};
};

// The planes a triangle is clipped against, and the outcode bit of each. The first group
// needs real clipping; the second only rejects whole triangles.
enum ClipPlane : uint32_t {
    PLANE_NEAR,
    PLANE_FAR,
    PLANE_W,
    PLANE_GUARD_LEFT,
    PLANE_GUARD_RIGHT,
    PLANE_GUARD_TOP,
    PLANE_GUARD_BOTTOM,
    kClipPlanes
};
enum : uint32_t {
    OUT_NEAR = 1u << PLANE_NEAR,
    OUT_FAR = 1u << PLANE_FAR,
    OUT_W = 1u << PLANE_W,
    OUT_GUARD_LEFT = 1u << PLANE_GUARD_LEFT,
    OUT_GUARD_RIGHT = 1u << PLANE_GUARD_RIGHT,
    OUT_GUARD_TOP = 1u << PLANE_GUARD_TOP,
    OUT_GUARD_BOTTOM = 1u << PLANE_GUARD_BOTTOM,
    OUT_MUST_CLIP = (1u << kClipPlanes) - 1,
    OUT_LEFT = 1u << kClipPlanes,
    OUT_RIGHT = OUT_LEFT << 1,
    OUT_TOP = OUT_LEFT << 2,
    OUT_BOTTOM = OUT_LEFT << 3,
};

// Vertices go through the guard band planes |x|, |y| <= kGuardBand * w only when they lie
// beyond them, which keeps screen positions within 2^21 pixels and fixed-point edge products
// within 64 bits.
inline constexpr float kGuardBand = 128.0f;
inline constexpr float kMinW = 1e-6f;

enum Attr : uint32_t { A_R, A_G, A_B, A_A, A_SR, A_SG, A_SB, A_FOG, A_U, A_V, kAttrs };

struct ClipVertex {
    float x = 0, y = 0, z = 0, w = 0;
    float attr[kAttrs] = {};
    uint32_t outcode = 0;
    ScreenVertex s; // filled when the vertex needs no clipping
};

// Viewport mapping from clip space: the position (with 1/w), then the values over w.
struct ScreenMapping {
    double x0 = 0, y0 = 0, halfW = 0, halfH = 0, minZ = 0, zScale = 0;
    void place(const ClipVertex& v, ScreenVertex& s) const;
    static void values(const ClipVertex& v, ScreenVertex& s);
    ScreenVertex project(const ClipVertex& v) const {
        ScreenVertex s;
        place(v, s);
        values(v, s);
        return s;
    }
};

// Where each interpolated lane comes from in a ClipVertex.
inline constexpr Attr kLaneAttr[kLanes] = {A_B, A_G, A_R, A_A, A_SB, A_SG, A_SR, A_FOG};

// One enabled light in camera space.
struct LightTerm {
    uint32_t type = 0;
    float pos[3] = {}, dir[3] = {}; // dir: the way the light shines, unit length
    float range = 0, att0 = 0, att1 = 0, att2 = 0;
    float cosHalfTheta = 0, cosHalfPhi = 0, falloff = 0;
    float ambient[3] = {}, diffuse[3] = {}, specular[3] = {};
};

// The four colours of the lighting equation, each read from the material or the vertex.
enum MaterialColor : uint32_t { MC_EMISSIVE, MC_AMBIENT, MC_DIFFUSE, MC_SPECULAR, kMaterialColors };

// Transform, lighting and fog of one draw, resolved from the device state once.
struct VertexStage {
    float wvp[4][4] = {}, wv[4][4] = {}, normal[3][3] = {};
    bool lighting = false, specular = false, localViewer = false, normalize = false;
    struct Source {
        bool fromVertex = false;
        float material[4] = {}; // r, g, b, a
    } source[kMaterialColors];
    float globalAmbient[3] = {};
    float power = 0;
    bool wholePower = false; // a whole number, raised to by squaring
    uint32_t fogMode = FOG_NONE;
    bool rangeFog = false;
    float fogStart = 0, fogEnd = 1, fogDensity = 1;
    const std::vector<LightTerm>* lights = nullptr;

    // `vertexColors`: the vertices' diffuse colours are colour 1 of the material sources. The
    // scratch vectors keep their storage from draw to draw.
    VertexStage(const DeviceState& s, bool vertexColors, std::vector<LightTerm>& lightScratch,
                std::vector<float>& termScratch);
    // The position in clip space and its outcode; then, for vertices of triangles that are
    // drawn, the lit colours, fog and texture coordinates.
    void position(const MeshVertex& v, ClipVertex& out) const;
    void shade(const MeshVertex& v, ClipVertex& out) const;

    // Whether shadeBatch lights with vectors: lighting by directional lights only, Power a
    // whole number where there is specular, and no fog or linear fog by depth. It gives the
    // same values as shade, bit for bit.
    bool batched = false;
    // shade for vertices[index[i]] into out[index[i]], i < count, with the vector route's
    // batch lighting `vectors` where there is one.
    using VertexBatchFn = size_t (*)(const VertexStage&, const float* ambient, const float* terms,
                                     size_t lights, const MeshVertex* vertices,
                                     const uint32_t* index, size_t count, ClipVertex* out);
    void shadeBatch(VertexBatchFn vectors, const MeshVertex* vertices, const uint32_t* index,
                    size_t count, ClipVertex* out) const;

  private:
    // For the batch: the lights' directions to them, their half vectors, and the ambient sum.
    float batchAmbient[3] = {};
    const std::vector<float>* batchTerms =
        nullptr; // per light: L[3], H[3], diffuse[3], specular[3]
};

// Pixels, half-open: columns x0 <= x < x1, rows y0 <= y < y1.
struct PixelRect {
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// Lanes and depth are interpolated in fixed point with this many fraction bits, the rounding
// bias included, so that value >> kFixedShift is the rounded result.
inline constexpr int kFixedShift = 16;
inline constexpr int32_t kLaneTop = (255 << kFixedShift) | 0xFFFF;
inline constexpr int64_t kDepthTop = (int64_t{kDepthMax} << kFixedShift) | 0xFFFF;

// A triangle ready to draw: its corners in 1/256 pixel, clockwise on screen, the pixels it may
// touch, and the plane of every interpolated value over them. A value at pixel (x, y) is
// c + dx·(x − box.x0) + dy·(y − box.y0): lanes and depth in wrapping fixed-point arithmetic,
// exact whichever row or column a span starts at, so that a pixel gets the same value
// whatever the tile or the path that draws it; 1/w and the texture coordinates over w as
// floats, evaluated in that order.
struct TriangleSetup {
    int64_t X[3] = {}, Y[3] = {};
    PixelRect box; // the bounding box of the pixel centres within the viewport
    uint32_t lane[kLanes] = {}, laneDx[kLanes] = {}, laneDy[kLanes] = {};
    uint64_t z = 0, zDx = 0, zDy = 0;
    float tex[3] = {}, texDx[3] = {}, texDy[3] = {}; // I_Q, I_UQ, I_VQ
};

// The pixels x0..x1 (inclusive) of row y. No initialisers: batches of them are made often.
struct Span {
    int32_t y, x0, x1;
};

struct PixelState;
// Fills `t` from three vertices in either winding, with the planes that `ps` reads; false
// when the triangle has no area or covers no pixel of the viewport.
using SetUpFn = bool (*)(const ScreenVertex& v0, const ScreenVertex& v1, const ScreenVertex& v2,
                         const PixelState& ps, TriangleSetup& t);
// Shades spans of a triangle; returns how many pixels it wrote. Columns from `ownedEnd` on
// may belong to another thread's tile: a block of pixels that lies wholly left of it is
// written whole, the pixels it does not draw put back as they were read, which is much
// cheaper than a masked store on some processors; a block reaching past it stores only the
// pixels drawn.
using SpanFn = uint64_t (*)(const PixelState&, const TriangleSetup&, const Span* spans,
                            uint32_t count, int32_t ownedEnd);
// Draws, coverage and all, a small triangle whose box fits in four pixels across and
// PixelState::blockRows down, and lies within the clip; returns how many pixels it wrote.
// `ownedEnd` as for SpanFn.
using BlockFn = uint64_t (*)(const PixelState&, const TriangleSetup&, int32_t ownedEnd);

// The arguments of texture stage 0, and white, which a selection multiplies by.
enum ShadeArg : uint32_t { ARG_DIFFUSE, ARG_TEXTURE, ARG_FACTOR, ARG_SPECULAR, ARG_WHITE };

// The per-pixel part of the state, resolved once per draw.
struct PixelState {
    SetUpFn setUp = nullptr; // the vector route's triangle set-up
    SpanFn span = nullptr;   // the kernel built for the states below
    BlockFn block = nullptr; // and for small triangles, where the processor has one
    int32_t blockRows = 0;
    bool diffuseAlpha = true;  // whether stage 0 reads the diffuse colour's alpha
    bool reference = false;    // coverage found pixel by pixel, and the reference kernel
    uint32_t* color = nullptr; // back buffer, pitch = width
    uint32_t* depth = nullptr; // depth-stencil words; null when depth is off or absent
    uint32_t pitch = 0;
    PixelRect viewport;

    bool depthWrite = false;
    uint32_t depthFunc = CMP_LESSEQUAL;

    // Stage 0, arguments as ShadeArg.
    bool stageDisabled = false, alphaFromDiffuse = false;
    uint32_t colorOp = TOP_MODULATE, colorArg1 = ARG_TEXTURE, colorArg2 = ARG_DIFFUSE;
    uint32_t alphaOp = TOP_SELECTARG1, alphaArg1 = ARG_TEXTURE, alphaArg2 = ARG_DIFFUSE;
    uint32_t textureFactor = 0xFFFFFFFF;
    const uint32_t* texels = nullptr; // null: the texture argument reads opaque white
    uint32_t texWidth = 0, texHeight = 0, addressU = TADDRESS_WRAP, addressV = TADDRESS_WRAP;

    bool specular = false;
    bool fog = false;
    uint32_t fogColor = 0;
    bool alphaTest = false;
    uint32_t alphaFunc = CMP_ALWAYS, alphaRef = 0;
    bool blend = false;
    uint32_t srcBlend = BLEND_ONE, destBlend = BLEND_ZERO;
    bool flat = false;
    uint32_t fillMode = FILL_SOLID;

    // The same states in the form the vector kernels take: stage 0 as a product of two
    // arguments for colour and two for alpha (a selection pairs with ARG_WHITE), a blend factor
    // as its source and whether it is inverted (255 − x).
    struct Vector {
        uint32_t color[2] = {}, alpha[2] = {};
        uint32_t srcFactor = 0, destFactor = 0; // BlendSource
        bool srcInvert = false, destInvert = false;
    } vec;
};
enum BlendSource : uint32_t { BS_ZERO, BS_SRC, BS_SRC_ALPHA, BS_DEST };

// ps.setUp: the set-up of the draw's vector route.
bool setUpTriangle(const ScreenVertex& v0, const ScreenVertex& v1, const ScreenVertex& v2,
                   const PixelState& ps, TriangleSetup& t);

struct RouteKernels;
// The states of a draw for `kernels`' route, or for the reference where that is null.
PixelState resolvePixelState(const DeviceState& s, const RouteKernels* kernels, Surface& target,
                             Surface* depthStencil);

// Kernels, by feature set (F_ flags of the raster stage): the reference, and the vector ones
// of each route; `common` picks the ones built for stage 0's default operation (see
// resolvePixelState).
enum : uint32_t {
    F_DEPTH = 1,
    F_TEXTURE = 2,
    F_SPECULAR = 4,
    F_FOG = 8,
    F_BLEND = 16,
    kFeatureSets = 32
};
uint64_t referenceSpans(const PixelState& ps, const TriangleSetup& t, const Span* spans,
                        uint32_t count, int32_t ownedEnd);
struct VectorKernels {
    SpanFn span = nullptr;
    BlockFn block = nullptr;
    int32_t blockRows = 0;
};

// What a vector route draws with: its sprite kernel, its triangle kernels by feature set (none:
// the reference shades the spans it walks), its batch lighting (none: one vertex at a time) and
// its triangle set-up. device_routes.cpp lists them.
struct RouteKernels {
    VectorRoute route;
    bool emulated; // built against SIMDe
    BandKernel band;
    VectorKernels (*pixels)(uint32_t features, bool common);
    VertexStage::VertexBatchFn vertices;
    SetUpFn setUp;
};
// The route's kernels, native or emulated; null where this build or the processor lacks them.
const RouteKernels* routeKernels(VectorRoute route, bool emulated);

bool setUpTriangleBaseline(const ScreenVertex& v0, const ScreenVertex& v1, const ScreenVertex& v2,
                           const PixelState& ps, TriangleSetup& t);
// Each route's (device_pipeline_*_<route>.cpp), built for its instructions and against SIMDe.
#define KELPA_ROUTE_KERNELS                                                                        \
    VectorKernels avx2Kernels(uint32_t features, bool common);                                     \
    VectorKernels avx512Kernels(uint32_t features, bool common);                                   \
    size_t shadeVerticesAvx2(const VertexStage& stage, const float* ambient, const float* terms,   \
                             size_t lights, const MeshVertex* vertices, const uint32_t* index,     \
                             size_t count, ClipVertex* out);                                       \
    bool setUpTriangleAvx2(const ScreenVertex& v0, const ScreenVertex& v1, const ScreenVertex& v2, \
                           const PixelState& ps, TriangleSetup& t);                                \
    void fillColorAvx2(uint32_t* row, size_t n, uint32_t color);                                   \
    void fillDepthAvx2(uint32_t* row, size_t n, uint32_t depth24);
namespace native {
KELPA_ROUTE_KERNELS
}
namespace emulated {
KELPA_ROUTE_KERNELS
}
#undef KELPA_ROUTE_KERNELS

// Rows of a clear, with the widest stores the processor has: colour words, and depth words
// keeping their stencil bits.
void fillColor(uint32_t* row, size_t n, uint32_t color);
void fillDepth(uint32_t* row, size_t n, uint32_t depth24);

// Raster stage. Each returns the number of pixels written. A triangle is drawn within `clip`
// only, so that bands can share it out.
uint64_t rasterTriangle(const PixelState& ps, const TriangleSetup& t, const PixelRect& clip);
uint64_t rasterLine(const PixelState& ps, const ScreenVertex& a, const ScreenVertex& b);
uint64_t rasterPoint(const PixelState& ps, const ScreenVertex& v);

// A clear of the whole target still to be done, which the bands do as they are drawn.
struct BandClear {
    std::optional<uint32_t> color;  // the word to fill with
    std::optional<uint32_t> depth;  // depth24 to write, the stencil kept
    uint32_t* depthWords = nullptr; // the depth-stencil surface, depth testing on or off
};

// A draw's solid triangles band by band (device_pipeline_tiles.cpp), on the calling thread and
// workers of its own: begin, add each triangle set up, then finish. The picture is the one
// rasterTriangle draws over the viewport triangle after triangle.
class BandRaster {
  public:
    static constexpr int32_t kBand = 32; // rows of the target's whole width
    // Below this much work, in pixels of triangle boxes and of a pending clear, a draw stays on
    // the calling thread: waking a sleeping worker costs tens of microseconds here.
    static constexpr uint64_t kThreadedWork = 192 * 1024;
    // Nor is a draw shared whose triangles average fewer pixels of box than this: their set-up,
    // on the calling thread, is most of their cost, and sorting them into bands adds to it.
    static constexpr uint64_t kThreadedTriangle = 48;

    // `ps` must outlive finish(); `clear` covers the whole target, width x height; the bands
    // are shared out among the threads of `pool`.
    void begin(const PixelState& ps, const BandClear& clear, uint32_t width, uint32_t height,
               WorkerPool& pool);
    void add(const TriangleSetup& t);
    // Draws what was added and returns the pixels written; `always` uses the threads however
    // small the draw.
    uint64_t finish(bool always);
    // Whether the triangles added so far, many of them, are too small to be worth sharing;
    // then drawAlone draws them and the clear, and the rest of the draw can go unbanded.
    bool tooSmallToShare() const {
        return triangles_.size() >= kJudged && area_ < kThreadedTriangle * triangles_.size();
    }
    static constexpr size_t kJudged = 128; // triangles
    uint64_t drawAlone(); // the draw so far on the calling thread, unbanded; ends it

    // Triangles set up on other threads, a chunk each, drawn after those added and chunk after
    // chunk. The calling thread opens `count` of them, each is filled and sorted into the bands
    // by one thread (any), then the calling thread closes them all before finish. Sorting on
    // the thread that set a chunk up keeps it off the calling thread, and the bands read the
    // chunks where they were written, copying nothing.
    void openChunks(uint32_t count);
    std::vector<TriangleSetup>& chunk(uint32_t i) { return chunks_[i].setups; }
    void sortChunk(uint32_t i);
    void closeChunks();

  private:
    // Rows [y0, y1) of a band, a thread's run of rows ending or starting within it, and what
    // drawing them took, in nanoseconds.
    struct Piece {
        uint32_t band;
        int32_t y0, y1;
        uint32_t time;
    };
    uint64_t drawRows(const Piece& piece) const;

    // A chunk's triangles, and for each band the indices of those whose box touches it, in
    // order: band b's are order[starts[b], starts[b + 1]).
    struct Chunk {
        std::vector<TriangleSetup> setups;
        std::vector<uint32_t> starts, order;
        uint64_t area = 0;
    };

    const PixelState* ps_ = nullptr;
    BandClear clear_;
    std::vector<TriangleSetup> triangles_;
    std::vector<std::vector<uint32_t>> bins_; // per band, indices into triangles_
    std::vector<Chunk> chunks_;               // kept with their capacity from draw to draw
    uint32_t chunkCount_ = 0;
    size_t chunkTriangles_ = 0;
    std::vector<uint32_t> bandChunked_; // per band, the chunks' triangles that touch it
    // What each band has cost to draw, in nanoseconds, over recent draws; each thread owns a
    // run of bands of about the same cost, so that none runs out of bands long before another.
    std::vector<float> bandCost_;
    std::vector<uint32_t> bandTime_;          // what each band took in the last run
    std::vector<double> costBefore_;          // the bands' costs summed, band by band
    std::vector<uint32_t> owned_;             // the row where each thread's run starts, and the end
    static constexpr int32_t kRunRows = 4;    // a run ends at a multiple of this many rows
    static constexpr double kRunSlack = 1.03; // how far over its share a run may cost and stay
    std::vector<Piece> pieces_;               // the bands' rows to draw, thread after thread
    std::vector<uint32_t> work_, firsts_;     // pieces_ by number
    int32_t bands_ = 0, width_ = 0, height_ = 0;
    uint64_t area_ = 0;
    struct alignas(64) Count {
        uint64_t pixels = 0;
    };
    std::vector<Count> pixels_; // per thread
    WorkerPool* pool_ = nullptr;
    uint32_t threads() const { return pool_->threads(); }
};

// A draw's vertices as one thread places and lights them, each once, where its triangles ask.
struct VertexSet {
    std::vector<ClipVertex> vertices;
    // vertices[i] is placed when placed[i] == the draw's generation, shaded when shaded[i] is.
    std::vector<uint32_t> placed, shaded;
    std::vector<uint32_t> toShade; // vertices of a chunk's drawn triangles, lit together
    // Room for `count` vertices, the stamps of those added cleared.
    void fit(size_t count) {
        if (vertices.size() >= count) return;
        vertices.resize(count);
        placed.resize(count, 0);
        shaded.resize(count, 0);
    }
    void forget() { // every vertex unplaced, for a generation that wrapped
        std::fill(placed.begin(), placed.end(), 0);
        std::fill(shaded.begin(), shaded.end(), 0);
    }
};

struct PipelineScratch {
    VertexSet vertices; // the calling thread's
    uint32_t generation = 0;
    std::vector<LightTerm> lights;
    std::vector<float> lightTerms; // the vertex stage's, for lighting eight vertices at a time
    BandRaster bands;
    // Where threads share the set-up: each thread's vertices (its own set of them for a draw of
    // at most kOwnVerticesMost, else its vertices to light together of the shared set), and
    // each chunk's triangles set up and how many were drawn.
    std::vector<VertexSet> threadVertices;
    static constexpr uint32_t kOwnVerticesMost = 1u << 15;
    std::vector<uint32_t> chunkDrawn;
    std::unique_ptr<WorkerPool> workers; // made for the first draw on several threads
    uint32_t processors = 0;             // that the process may run on, found on the first draw

    // The threads to draw a target `rows` high with: `asked`, or for 0 one per processor the
    // process may run on, but no more than half the target's bands, as a small target is not
    // worth sharing.
    uint32_t drawingThreads(uint32_t asked, uint32_t rows);
    // The pool of that many threads, made anew when the count changes.
    WorkerPool& pool(uint32_t threads);
};

} // namespace kelpa::d3d
