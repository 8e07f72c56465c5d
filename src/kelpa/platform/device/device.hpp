#pragma once
// The software device, with the fixed-function API's calls and states: every state it is given
// stays readable, calls can be logged for tests, and any kind of call can be made to fail.
#include <kelpa/common/color.hpp>
#include <kelpa/common/errors.hpp>
#include <kelpa/common/export.hpp>
#include <kelpa/common/geometry.hpp>
#include <kelpa/common/mesh_data.hpp>
#include <kelpa/platform/device/d3d_types.hpp>
#include <kelpa/platform/device/sprite_command.hpp>
#include <kelpa/platform/device/surface.hpp>

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kelpa::platform {
class Window;
}

namespace kelpa::d3d {

enum class Call : uint8_t {
    Clear,
    BeginScene,
    EndScene,
    Present,
    SetRenderState,
    SetTextureStageState,
    SetTexture,
    GetTexture,
    SetTransform,
    SetMaterial,
    SetLight,
    LightEnable,
    GetViewport,
    SetViewport,
    GetRenderTarget,
    GetDepthStencilSurface,
    DrawPrimitive, // triangles of a mesh subset
    SpriteBegin,
    SpriteDraw,
    SpriteEnd,
    DrawText,
};

// The largest back buffer a device takes, either way; sprite batches count pixels in 16 bits.
inline constexpr uint32_t kMaxBackBufferSize = 16384;

struct CallRecord {
    Call call;
    uint32_t a = 0, b = 0; // state and value, stage<<16|type and value, index, ...
    friend bool operator==(const CallRecord&, const CallRecord&) = default;
};

struct DeviceState {
    std::array<uint32_t, kRenderStateCount> renderStates{};
    std::array<std::array<uint32_t, kTextureStageStateCount>, kTextureStages> stageStates{};
    std::array<TextureRef, kTextureStages> textures{};
    Matrix world, view, projection;
    Material material;
    std::map<uint32_t, Light> lights;
    std::map<uint32_t, bool> lightEnabled;
    Viewport viewport;
};

// What the device did since the counters were last reset; the benchmarks print it.
struct DeviceStats {
    uint64_t sprites = 0, spritePixels = 0, triangles = 0, trianglePixels = 0, presents = 0;
};

// Geometry of one sprite: source rectangle scaled about the translation point, rotated about
// a centre given in scaled sprite coordinates, then moved to the translation point.
struct SpriteTransform {
    Vec2 scaling{1, 1};
    Vec2 center{0, 0};
    float rotation = 0; // radians
    Vec2 translation{0, 0};
};

struct PipelineScratch; // the triangle pipeline's buffers, private to it
struct RouteKernels;    // what a vector route draws with, private too

// The vector route that KELPA_VECTOR (`asked`, null where unset) names: unset, empty or
// "widest", the widest available; a route's name (avx512, avx2, sse2, scalar), that route where
// available. Anything else, or a route not available, gives the widest available and a
// sentence naming the value in `complaint`, which is left empty otherwise.
KELPA_API VectorRoute chooseVectorRoute(const char* asked, std::string& complaint);

class KELPA_API Device {
  public:
    Device(const PresentParameters& params, uint32_t behaviorFlags, platform::Window* focus);
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    const PresentParameters& presentParameters() const { return params_; }
    uint32_t behaviorFlags() const { return behavior_; }
    bool inScene() const { return inScene_; }

    void Clear(uint32_t count, const Rect* rects, uint32_t flags, Color color, float z,
               uint32_t stencil);
    void BeginScene();
    void EndScene();
    void Present();

    void SetRenderState(uint32_t state, uint32_t value);
    uint32_t GetRenderState(uint32_t state) const;
    void SetTextureStageState(uint32_t stage, uint32_t type, uint32_t value);
    uint32_t GetTextureStageState(uint32_t stage, uint32_t type) const;
    void SetTexture(uint32_t stage, TextureRef texture);
    TextureRef GetTexture(uint32_t stage);
    void SetTransform(uint32_t type, const Matrix& m);
    Matrix GetTransform(uint32_t type) const;
    void SetMaterial(const Material& m);
    void SetLight(uint32_t index, const Light& l);
    void LightEnable(uint32_t index, int32_t enable);
    Viewport GetViewport();
    void SetViewport(const Viewport& v);
    // Handles to the surfaces: each reach of their words lands what is pending for them first
    // (see SurfaceRef). Without a depth-stencil surface, GetDepthStencilSurface raises
    // hrNotAvailable.
    SurfaceRef GetRenderTarget();
    SurfaceRef GetDepthStencilSurface();

    // Triangles through the fixed-function pipeline with the current states. Unlit, a vertex
    // shows its diffuse colour; lit, that colour is colour 1 of the material sources only when
    // `vertexColors` says the vertices carry colours of their own.
    void drawTriangles(const MeshVertex* vertices, uint32_t vertexCount, const uint32_t* indices,
                       uint32_t triangleCount, bool vertexColors = false);

    // Test and benchmark interface of the triangle pipeline. Its pixel kernels: those of the
    // device's vector route, or the scalar reference that the others are held to (which also
    // finds coverage pixel by pixel, on the calling thread).
    enum class PixelKernels : uint8_t { route, reference };
    PixelKernels pixelKernels = PixelKernels::route;
    // Drawing threads: 0 is one per processor the process may run on, but no more than half
    // the target's bands. They share only draws of solid triangles big enough to repay them,
    // or every such draw with `shareEveryDraw` (for tests). The picture is the same.
    uint32_t drawThreads = 0;
    bool shareEveryDraw = false;

    // The sprite pass keeps settings of its own and leaves the device's as they are.
    void spriteBegin();
    void spriteEnd();
    // Inline up to the choice of path, so that a caller drawing plain sprites pays for one call.
    void drawSprite(const TextureRef& tex, const Rect& src, const SpriteTransform& xf,
                    Color color) {
        enter(Call::SpriteDraw);
        if (!inSprite_ || !tex || tex->levels.empty()) refuseSprite();
        ++stats.sprites;
        if ((color >> 24) == 0) return;
        if (xf.rotation == 0.0f && xf.scaling.x == 1.0f && xf.scaling.y == 1.0f &&
            !forceGeneralSprites)
            batchSprite(tex, src, xf.translation.x, xf.translation.y, color);
        else
            drawGeneralSprite(*tex, src, xf, color);
    }
    // The same for a sprite drawn as it is, its top-left corner at (x, y). The coordinates come
    // apart, so that a caller who has just stored them does not wait for the stores to land.
    // A sprite of the source at hand, wholly inside the viewport, is recorded here in a few
    // compares and stores: that source was checked when taken in this pass, and a clear, a new
    // viewport or the pass's end drops it. Any other takes the whole way, out of line.
    void drawPlainSprite(const TextureRef& tex, const Rect& src, float x, float y, Color color) {
        const Source& s = source_;
        if (tex.get() == s.texture && sameRect(src, s.rect) && x > s.beforeX && x <= s.lastX &&
            y > s.beforeY && y <= s.lastY && (color >> 24) != 0 && !forceGeneralSprites &&
            pending_ == Pending::sprites && !watched_) [[likely]] {
            ++stats.sprites;
            const int32_t left = ceilNear(x), top = ceilNear(y);
            return recordSmallSprite(
                {s.texels, s.pitch | uint64_t{color} << 32, placeWord(left, top) | s.sizeWord}, top,
                s.h, s.area);
        }
        drawPlainSpriteChecked(tex, src, x, y, color);
    }
    // Forces scaled-path drawing for every sprite, so tests can hold the fast path against it.
    bool forceGeneralSprites = false;
    // The vector route that sprites and triangles are drawn with: at first defaultVectorRoute().
    // Set to another, natively or `emulated` (its kernels built against SIMDe, for the tests);
    // false (and unchanged) where the processor or the build lacks it.
    VectorRoute vectorRoute() const;
    bool vectorRouteEmulated() const;
    bool setVectorRoute(VectorRoute route, bool emulated = false);

    // Blends a coverage mask (0..255 per pixel) in a colour, clipped to `clip`.
    void blendCoverage(int32_t x, int32_t y, int32_t w, int32_t h, const uint8_t* coverage,
                       int32_t pitch, Color color, const Rect& clip);

    const DeviceState& state() const { return state_; }
    // The surfaces as of now, for reading or writing their words: work still pending for them
    // lands first (which is why there is no const overload). The references reflect the
    // surfaces as of this call; ask again after drawing or clearing. A SurfaceRef from
    // GetRenderTarget or GetDepthStencilSurface lands it the same way at each `->` or `*`.
    Surface& backBuffer() { return target(); }
    Surface& depthStencil() { return depth(); }
    DeviceStats stats;

    // Test interface: a log of calls, and calls that fail.
    void startLog() {
        log_.emplace();
        watched_ = true;
    }
    std::vector<CallRecord> takeLog();
    // The (skip + 1)-th call of that kind from now fails with `code`, and so does each after it.
    void failCalls(Call call, int32_t code = hrInvalidCall, int skip = 0);
    void clearFaults() {
        faults_.clear();
        watched_ = log_.has_value();
    }

    // Checks for injected faults and logs the call; nothing else. Used by the device's own
    // operations and by the helper objects (sprite, font, mesh) that act through it.
    void enter(Call call, uint32_t a = 0, uint32_t b = 0) {
        if (watched_) [[unlikely]]
            enterWatched(call, a, b);
    }

  private:
    void enterWatched(Call call, uint32_t a, uint32_t b);

    // Deferred work. The target is in one of three states, and moveTarget is the one function
    // that moves it from one to another:
    //   nothing  its words are the picture;
    //   clear    a full clear (pendingClear_) waits for the next sprite batch, or for whoever
    //            needs the words next;
    //   sprites  unscaled sprites are batched, to be drawn band by band in their order when the
    //            words are needed or the batch is full; each band is first cleared when a clear
    //            waits under them, so that a band of rows stays in cache while every sprite over
    //            it is drawn.
    // Depth has two: nothing, or a full clear (pendingDepth_) that waits until depth is next
    // used, so frames that draw no 3D never pay for it.
    // Every read or write of the buffers' words goes through target() or depth(), the device's
    // own and a holder's alike (a SurfaceRef calls them): what is pending lands then and only
    // then. Holding a surface changes nothing else.
    enum class Pending : uint8_t { nothing, clear, sprites };
    // To nothing: what waits lands (the sprites band by band over the clear, or the clear
    // alone), except that with `handOff` a clear waiting alone is handed to it instead, for a
    // writer that lands it with what it draws (the triangle tiles), which must write it before
    // anything else reads the words. To clear: the sprites batched are dropped (the clear
    // covers them) and `colour` waits. To sprites: a batch begins, over the clear if one waits;
    // from sprites, the batch is full and is drawn (on the drawing threads where they pay, while
    // the next is recorded), and the next begins. A batch on the threads lands before any move
    // to nothing: whoever needs the words waits for it, taking its bands that are left.
    void moveTarget(Pending to, Color colour = 0, std::optional<Color>* handOff = nullptr);
    Surface& target() {
        if (pending_ != Pending::nothing || flying_) moveTarget(Pending::nothing);
        return *backBuffer_;
    }
    Surface& depth() {
        if (!depthStencil_)
            raisePlatform(hrNotAvailable, "the device has no depth-stencil surface");
        if (pendingDepth_) settleDepth();
        return *depthStencil_;
    }
    // For the writer that lands a pending full clear itself (see moveTarget).
    Surface& targetLeavingClear(std::optional<Color>& clear) {
        clear.reset();
        if (pending_ != Pending::nothing || flying_) moveTarget(Pending::nothing, 0, &clear);
        return *backBuffer_;
    }
    Surface& depthLeavingClear(std::optional<uint32_t>& clear) {
        clear = std::exchange(pendingDepth_, std::nullopt);
        return *depthStencil_;
    }
    // Lands what a holder's SurfaceRef is about to read or write.
    void landFor(const Surface& held);
    // moveTarget's work, called by it alone: drawing the batch (with the clear under it) or the
    // clear alone, and dropping the batch. A full batch (`full`) may be handed to the drawing
    // threads instead, to be drawn while the next is recorded.
    void settleTarget(bool full = false);
    void dropSprites();
    void settleDepth();
    [[noreturn]] void refuseSprite() const;
    void drawGeneralSprite(const Texture& tex, const Rect& src, const SpriteTransform& xf,
                           Color color);

    // Positions beyond this many pixels clip away whatever the target: far-off, infinite or
    // invalid positions become this, and no arithmetic on them overflows.
    static constexpr int32_t kFarPixel = 1 << 30;
    // The first pixel column (or row) at or after an edge, held to +-kFarPixel.
    static int32_t firstPixelAtOrAfter(float edge) {
        constexpr float kFar = static_cast<float>(kFarPixel);
        if (!(edge > -kFar)) return -kFarPixel; // also NaN: clips away on the left
        if (!(edge < kFar)) return kFarPixel;
        return ceilNear(edge);
    }

    // drawPlainSprite's whole way: drawSprite's, with no scaling or turning.
    void drawPlainSpriteChecked(const TextureRef& tex, const Rect& src, float x, float y,
                                Color color);
    // An unscaled sprite joins the batch: columns ceil(x) .. ceil(x) + w - 1, and likewise rows,
    // clipped to the viewport; the source is looked up unless it is the one at hand.
    void batchSprite(const TextureRef& tex, const Rect& src, float x, float y, Color color);
    static bool sameRect(const Rect& a, const Rect& b) { // two wide compares, not four
        uint64_t a0, a1, b0, b1;
        static_assert(sizeof(Rect) == 2 * sizeof(uint64_t));
        std::memcpy(&a0, &a, sizeof a0);
        std::memcpy(&a1, reinterpret_cast<const char*>(&a) + sizeof a0, sizeof a1);
        std::memcpy(&b0, &b, sizeof b0);
        std::memcpy(&b1, reinterpret_cast<const char*>(&b) + sizeof b0, sizeof b1);
        return ((a0 ^ b0) | (a1 ^ b1)) == 0;
    }
    // The ceiling of a float of at most 2^30 in size. Toward zero, then up by one where that fell
    // short: without a branch, which sprites at random fractions would mispredict half the time.
    static int32_t ceilNear(float v) {
        const int32_t i = static_cast<int32_t>(v);
        return i + static_cast<int32_t>(static_cast<float>(i) < v);
    }
    // A command as its three words (texels; texPitch and color; x0, y0, w and h), made in
    // registers and stored with three moves, where the struct's narrow fields would be stored
    // one by one or go through memory.
    struct CommandWords {
        const uint32_t* texels;
        uint64_t pitchColor;
        uint64_t place;
    };
    static uint64_t placeWord(int32_t x0, int32_t y0) {
        return uint64_t{static_cast<uint16_t>(x0)} | uint64_t{static_cast<uint16_t>(y0)} << 16;
    }
    static uint64_t sizeWord(uint32_t w, uint32_t h) {
        return (uint64_t{static_cast<uint16_t>(w)} | uint64_t{static_cast<uint16_t>(h)} << 16)
               << 32;
    }
    // A sprite's command into the list of each band it covers; the batch drawn when full. The
    // words apart, so that they are passed in registers.
    void recordSprite(const uint32_t* texels, uint64_t pitchColor, uint64_t place, uint64_t pixels);
    // The same for a sprite no taller than a band, so over one band or two, inline where both
    // have room: every call it makes is its last act, so it keeps nothing across one.
    void recordSmallSprite(CommandWords command, int32_t top, uint32_t h, uint64_t pixels) {
        BandCursor& first = cursors_[static_cast<size_t>(top >> kBandShift)];
        BandCursor& last = cursors_[static_cast<size_t>((top + int32_t(h) - 1) >> kBandShift)];
        if (first.next == first.end || last.next == last.end) [[unlikely]]
            return recordSprite(command.texels, command.pitchColor, command.place, pixels);
        put(first, command);
        if (&last != &first) put(last, command);
        stats.spritePixels += pixels;
        if (++batched_ == batchLimit_) [[unlikely]]
            return moveTarget(Pending::sprites); // full: drawn, and another begins
    }
    // Gives band b a fresh chunk of the store, and ends the batch after the sprite being
    // recorded when the chunks left might not hold one more over every band.
    void openChunk(size_t band);
    // Makes (tex, src) the source at hand; false when the rectangle is not wholly inside the
    // texture, which the general path draws with wrapping.
    bool takeSource(const TextureRef& tex, const Rect& src);

    Pending pending_ = Pending::nothing;
    std::optional<Color> pendingClear_;
    std::optional<uint32_t> pendingDepth_;   // depth24 of a clear not yet written
    static constexpr int32_t kBandShift = 6; // bands of 64 rows: 800 x 64 words in cache
    static constexpr int32_t kBand = 1 << kBandShift;
    // A batch holds at most this many sprites and is drawn when full, so that its commands stay
    // in cache (and memory stays bounded) however many sprites a frame has.
    static constexpr size_t kBatchLimit = 16384;
    // A batch: each band's commands in the order they came (a sprite over two bands is in
    // both), written as they are recorded into chunks of a store, so that drawing a band reads
    // its commands in order, wherever it is drawn, and nothing is sorted.
    static constexpr uint32_t kChunk = 256; // commands
    // The lines a band's commands go to next are asked for ahead, for writing: a batch drawn
    // on other threads leaves them in those threads' caches, and a plain store would then wait
    // for each line to be taken back from there.
    static constexpr int kPrefetchAhead = 8;          // commands
    static void prefetchForWrite(uintptr_t address) { // any address: a prefetch never faults
        const auto* at = reinterpret_cast<const char*>(address);
#if defined(__x86_64__)
        // PREFETCHW: a no-op on the few x86-64 processors without it.
        asm volatile("prefetchw %0" : : "m"(*at));
#else
        __builtin_prefetch(at, 1);
#endif
    }
    static_assert(kChunk <= size_t{1} << (8 * sizeof(SpriteIndex)));
    struct SpriteBatch {
        std::unique_ptr<SpriteCommand[]> store;    // storeChunks_ chunks of kChunk
        std::vector<std::vector<uint16_t>> chunks; // each band's, in order
        std::vector<uint32_t> lastFill;            // commands in each band's last chunk
        uint32_t used = 0;                         // chunks of the store taken
        std::optional<Color> clear;                // under it, band by band
        std::vector<TextureRef> textures;          // keeps each texture of the batch alive
    };
    // Where each band's next command goes, up to the end of its chunk (null: none yet).
    struct BandCursor {
        SpriteCommand* next = nullptr;
        SpriteCommand* end = nullptr;
    };
    static void put(BandCursor& at, CommandWords command) {
        // texPitch and color side by side, then x0, y0, w and h; the pointer as wide as it is.
        static_assert(offsetof(SpriteCommand, texels) == 0 &&
                      offsetof(SpriteCommand, color) == offsetof(SpriteCommand, texPitch) + 4 &&
                      offsetof(SpriteCommand, y0) == offsetof(SpriteCommand, x0) + 2 &&
                      offsetof(SpriteCommand, w) == offsetof(SpriteCommand, x0) + 4 &&
                      offsetof(SpriteCommand, h) == offsetof(SpriteCommand, x0) + 6 &&
                      std::endian::native == std::endian::little);
        SpriteCommand* const c = at.next; // held, as the bytes stored might be the cursor's
        at.next = c + 1;
        char* const to = reinterpret_cast<char*>(c);
        std::memcpy(to, &command.texels, sizeof command.texels);
        std::memcpy(to + offsetof(SpriteCommand, texPitch), &command.pitchColor,
                    sizeof command.pitchColor);
        std::memcpy(to + offsetof(SpriteCommand, x0), &command.place, sizeof command.place);
        prefetchForWrite(reinterpret_cast<uintptr_t>(c + 1) + kPrefetchAhead * sizeof *c);
    }
    SpriteBatch batch_; // the one being recorded
    std::vector<BandCursor> cursors_;
    uint32_t storeChunks_ = 0;
    size_t batched_ = 0;
    size_t batchLimit_ = kBatchLimit; // less when the store runs short
    // Where the frame before held a full batch or more (counted from clear to clear), its first
    // batch ends at kFirstBatch and each after it that goes to the threads at twice the one
    // before, up to kBatchLimit: the threads start early, and are not left idle long enough to
    // fall asleep while a full batch is recorded (device_sprite.cpp).
    static constexpr size_t kFirstBatch = kBatchLimit / 4;
    size_t sinceClear_ = 0; // sprites batched since the last full clear, the batch's aside
    bool bigFrames_ = false;
    size_t ramp_ = 0;  // the limit of the batch being recorded while batches grow, else 0
    void beginBatch(); // a batch begins where none was
    // A full batch drawn on the drawing threads while the next is recorded, where they pay
    // (device_sprite.cpp); landed by moveTarget before anything else reaches the words.
    struct SpriteFlight;
    std::shared_ptr<SpriteFlight> flight_;
    bool flying_ = false;
    bool afterFlight_ = false; // the batch being recorded follows one drawn on the threads
    void initSpriteBatch(SpriteBatch& batch) const;
    void closeBatch();                   // the current batch's last chunks counted, cursors reset
    void resetBatch(SpriteBatch& batch); // emptied for reuse, its textures let go
    // `next`: landed by the full batch recorded meanwhile, which times the calling thread's run.
    void landFlight(bool next = false);
    static void drawBand(const SpriteBatch& batch, size_t band, Surface& frame,
                         const RouteKernels& kernels);
    void drawHere(SpriteBatch& batch, Surface& frame); // every band on this thread, then reset
    // The source of the sprite before, looked up once: its texture (kept alive by the batch),
    // rectangle, first texel, pitch and size.
    // Also, for the viewport as of the look-up, the places that need no clipping: x with
    // beforeX < x <= lastX puts the sprite's columns ceil(x) .. ceil(x) + w - 1 inside it, and
    // likewise y. None where the sprite is larger than the viewport or taller than a band; a new
    // viewport drops them.
    struct Source {
        const Texture* texture = nullptr;
        Rect rect;
        const uint32_t* texels = nullptr;
        uint32_t pitch = 0;
        uint32_t w = 0, h = 0;
        float beforeX = 0, lastX = -1, beforeY = 0, lastY = -1; // only for sprites no taller
        uint64_t sizeWord = 0;                                  // than a band; the command's w
        uint64_t area = 0;                                      // and h, and its pixels
    };
    Source source_;
    const RouteKernels* kernels_; // of the vector route, never null

    struct Fault {
        Call call;
        int32_t code;
        int skip;
    };
    PresentParameters params_;
    uint32_t behavior_;
    platform::Window* focus_;
    bool holdsFullScreen_ = false; // this device made its window full-screen
    std::shared_ptr<Surface> backBuffer_, depthStencil_;
    // What the handles to those surfaces call to land pending work; cut when the device goes.
    std::shared_ptr<SurfaceLink> link_;
    DeviceState state_;
    bool inScene_ = false;
    bool inSprite_ = false;
    std::optional<std::vector<CallRecord>> log_;
    std::vector<Fault> faults_;
    bool watched_ = false;                      // a log or a fault is set
    std::shared_ptr<PipelineScratch> pipeline_; // made on the first draw, reused after
};

using DeviceRef = std::shared_ptr<Device>;

// The root object: the adapter's display mode and device creation.
class KELPA_API Direct3D {
  public:
    DisplayMode GetAdapterDisplayMode(uint32_t adapter);
    // Fails (throws) when the platform's test interface says this kind of creation fails, or
    // when the focus window cannot be opened.
    DeviceRef CreateDevice(uint32_t adapter, uint32_t deviceType, NativeHandle focusWindow,
                           uint32_t behaviorFlags, PresentParameters& params);
};
using Direct3DRef = std::shared_ptr<Direct3D>;

KELPA_API Direct3DRef Direct3DCreate8();

} // namespace kelpa::d3d

namespace kelpa::d3d {
// The platform's root entry object; it serves only to create the Direct3D object.
struct DirectX8 {
    Direct3DRef Direct3DCreate() { return Direct3DCreate8(); }
};
} // namespace kelpa::d3d
