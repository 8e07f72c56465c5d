/*
 * Keeps the fixed-function state and owns the back buffer and depth surface as words in memory.
 * Setters pass through enter, check their arguments where there is a range to keep, and store the
 * value in state_. Whole clears and sprite batches are held back as waiting work: moveTarget
 * tracks it for the colour words, pendingDepth_ for the depth. That work has to land before anyone
 * reads a surface, so Present and the surface handles go through target() or depth(). Scenes and
 * sprite passes must be opened and closed in pairs.
 */
#include <kelpa/platform/device/device.hpp>
#include <kelpa/platform/device/device_pipeline.hpp>

#include <kelpa/common/portable.hpp>
#include <kelpa/platform/device/device_creation.hpp>
#include <kelpa/platform/os/video.hpp>
#include <kelpa/platform/os/window.hpp>

#include <algorithm>
#include <cmath>

namespace kelpa::d3d {
namespace {

constexpr uint32_t fbits(float f) {
    return bitCast<uint32_t>(f);
}

// Writes the fixed-function defaults; a state not named here keeps the value DeviceState starts
// with. w and h must be the back buffer's size, since they become the full viewport.
void setDefaults(DeviceState& s, bool depth, uint32_t w, uint32_t h) {
    auto& rs = s.renderStates;
    rs[RS_ZENABLE] = depth ? ZB_TRUE : ZB_FALSE;
    rs[RS_FILLMODE] = FILL_SOLID;
    rs[RS_SHADEMODE] = SHADE_GOURAUD;
    rs[RS_ZWRITEENABLE] = 1;
    rs[RS_SRCBLEND] = BLEND_ONE;
    rs[RS_DESTBLEND] = BLEND_ZERO;
    rs[RS_CULLMODE] = CULL_CCW;
    rs[RS_ZFUNC] = CMP_LESSEQUAL;
    rs[RS_ALPHAFUNC] = CMP_ALWAYS;
    rs[RS_FOGSTART] = fbits(0.0f);
    rs[RS_FOGEND] = fbits(1.0f);
    rs[RS_FOGDENSITY] = fbits(1.0f);
    rs[RS_TEXTUREFACTOR] = 0xFFFFFFFF;
    rs[RS_LIGHTING] = 1;
    rs[RS_COLORVERTEX] = 1;
    rs[RS_LOCALVIEWER] = 1;
    rs[RS_DIFFUSEMATERIALSOURCE] = MCS_COLOR1;
    rs[RS_SPECULARMATERIALSOURCE] = MCS_COLOR2;
    rs[RS_AMBIENTMATERIALSOURCE] = MCS_MATERIAL;
    rs[RS_EMISSIVEMATERIALSOURCE] = MCS_MATERIAL;
    for (uint32_t stage = 0; stage < kTextureStages; ++stage) {
        auto& ts = s.stageStates[stage];
        // Stage 0 alone is active: it multiplies the texture by the diffuse colour, which is what
        // current means there, and takes alpha from the texture. TOP_DISABLE on stage 1 ends the
        // chain.
        ts[TSS_COLOROP] = stage == 0 ? TOP_MODULATE : TOP_DISABLE;
        ts[TSS_COLORARG1] = TA_TEXTURE;
        ts[TSS_COLORARG2] = TA_CURRENT;
        ts[TSS_ALPHAOP] = stage == 0 ? TOP_SELECTARG1 : TOP_DISABLE;
        ts[TSS_ALPHAARG1] = TA_TEXTURE;
        ts[TSS_ALPHAARG2] = TA_CURRENT;
        ts[TSS_ADDRESSU] = TADDRESS_WRAP;
        ts[TSS_ADDRESSV] = TADDRESS_WRAP;
        ts[TSS_MAGFILTER] = TEXF_POINT;
        ts[TSS_MINFILTER] = TEXF_POINT;
        ts[TSS_MIPFILTER] = TEXF_NONE;
    }
    s.world = s.view = s.projection = matrixIdentity();
    s.viewport = Viewport{0, 0, w, h, 0.0f, 1.0f};
}

} // namespace

Device::Device(const PresentParameters& params, uint32_t behaviorFlags, platform::Window* focus)
    : kernels_(routeKernels(defaultVectorRoute(), false)), params_(params),
      behavior_(behaviorFlags), focus_(focus) {
    if (params.BackBufferWidth == 0 || params.BackBufferHeight == 0 ||
        params.BackBufferWidth > kMaxBackBufferSize || params.BackBufferHeight > kMaxBackBufferSize)
        raisePlatform(hrInvalidCall, "back buffer size");
    const Format f =
        params.BackBufferFormat == FMT_UNKNOWN ? FMT_X8R8G8B8 : params.BackBufferFormat;
    backBuffer_ = std::make_shared<Surface>(params.BackBufferWidth, params.BackBufferHeight, f);
    const bool depth = params.EnableAutoDepthStencil != 0;
    if (depth) {
        depthStencil_ = std::make_shared<Surface>(params.BackBufferWidth, params.BackBufferHeight,
                                                  params.AutoDepthStencilFormat);
        fillAll(depthStencil_->words(), kDepthMax << 8);
    }
    setDefaults(state_, depth, params.BackBufferWidth, params.BackBufferHeight);
    fillAll(backBuffer_->words(), kOpaque);
    // One cursor a band, rounded up so that a shorter last band gets one too: with bands of 64
    // rows, 600 rows would need 10.
    cursors_.resize((params.BackBufferHeight + kBand - 1) / kBand);
    // Room for a full batch, and for every band's last chunk to be part full.
    storeChunks_ = static_cast<uint32_t>(kBatchLimit / kChunk + cursors_.size());
    initSpriteBatch(batch_);
    link_ = std::make_shared<SurfaceLink>();
    // Surface handles given out share link_, and through this callback waiting work is written
    // before they use the words. It captures this, so the destructor has to clear it.
    link_->land = [this](const Surface& held) { landFor(held); };
    // A full-screen device holds its window full-screen, in the mode nearest its back buffer.
    if (focus_ && params.Windowed == 0) {
        focus_->enterFullScreen(params.BackBufferWidth, params.BackBufferHeight,
                                params.FullScreen_RefreshRateInHz);
        holdsFullScreen_ = true;
    }
    // Draw straight into the window's memory where it can hold the back buffer: presenting is
    // then only the window system's own copy.
    if (focus_ && focus_->isOpen()) {
        // A null result leaves the back buffer on its own words, and Present then hands those to
        // the window. The callback finishes work in flight before own() moves the back buffer off
        // the window's memory.
        if (uint32_t* memory =
                focus_->lendFramebuffer(params.BackBufferWidth, params.BackBufferHeight, [this] {
                    if (flying_) moveTarget(Pending::nothing); // no thread draws into it after
                    backBuffer_->own();
                }))
            backBuffer_->borrow(memory);
    }
}

Device::~Device() {
    // Its holders keep every draw and clear; then their handles reach the words alone. No
    // drawing thread outlives the device.
    if (backBuffer_.use_count() > 1 || flying_) target();
    if (depthStencil_ && depthStencil_.use_count() > 1) depth();
    // Handles may outlive the device through their share of link_, and the callback would then
    // reach a destroyed object.
    link_->land = nullptr;
    // focus_ does not own the window, which may be gone already; looking the pointer up as a
    // handle tells without dereferencing it.
    const bool windowLives = platform::windowFromHandle(reinterpret_cast<NativeHandle>(focus_));
    if (backBuffer_->isBorrowed() && windowLives) focus_->giveBackFramebuffer();
    backBuffer_->own(); // holders of the render target keep valid words
    if (holdsFullScreen_ && windowLives) focus_->leaveFullScreen();
}

// Planned failures come first and the log second, so a call that fails here leaves no record. A
// fault stays in the list after it fires, so later calls of the same kind fail as well.
void Device::enterWatched(Call call, uint32_t a, uint32_t b) {
    for (Fault& f : faults_) {
        if (f.call != call) continue;
        if (f.skip > 0) {
            --f.skip;
            continue;
        }
        raisePlatform(f.code, "device call failed");
    }
    if (log_) log_->push_back({call, a, b});
}

std::vector<CallRecord> Device::takeLog() {
    std::vector<CallRecord> out;
    if (log_) out.swap(*log_);
    return out;
}

// skip counts the matching calls let through first: with 2, the third call and those after it
// raise code.
void Device::failCalls(Call call, int32_t code, int skip) {
    faults_.push_back({call, code, skip});
    watched_ = true;
}

// A whole clear of colour, or of depth without stencil, is only noted and its flag dropped; the
// flags that remain are written to the surfaces at once.
void Device::Clear(uint32_t count, const Rect* rects, uint32_t flags, Color color, float z,
                   uint32_t stencil) {
    enter(Call::Clear, flags, color);
    if ((flags & CLEAR_ZBUFFER || flags & CLEAR_STENCIL) && !depthStencil_)
        raisePlatform(hrInvalidCall, "no depth-stencil surface to clear");
    // The top byte is forced opaque: 0x00102030 is written as 0xFF102030.
    const Color fill = color | kOpaque;
    const uint32_t depth24 =
        static_cast<uint32_t>(std::lround(std::clamp(z, 0.0f, 1.0f) * kDepthMax));
    const bool whole = count == 0 || rects == nullptr;
    // A whole clear waits for the next sprite batch, or for whoever needs the words first.
    if (whole && (flags & CLEAR_TARGET)) {
        moveTarget(Pending::clear, fill);
        flags &= ~CLEAR_TARGET;
    }
    // pendingDepth_ holds depth alone, so a clear that also touches the stencil cannot wait. A
    // later whole depth clear simply replaces the waiting value.
    if (whole && depthStencil_ && (flags & CLEAR_ZBUFFER) && !(flags & CLEAR_STENCIL)) {
        pendingDepth_ = depth24;
        flags &= ~CLEAR_ZBUFFER;
    }
    // Fetched through target() and depth() so that earlier waiting work lands before this clear
    // and not over it.
    Surface* const colour = (flags & CLEAR_TARGET) ? &target() : nullptr;
    Surface* const ds = (flags & (CLEAR_ZBUFFER | CLEAR_STENCIL)) ? &depth() : nullptr;
    if (!colour && !ds) return;
    // Both surfaces were made the same size, so the back buffer's bounds serve for depth too.
    const uint32_t W = backBuffer_->width, H = backBuffer_->height;
    auto clearRect = [&](uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
        for (uint32_t y = y0; y < y1; ++y) {
            if (colour) std::fill(colour->row(y) + x0, colour->row(y) + x1, fill);
            if (!ds) continue;
            uint32_t* d = ds->row(y);
            for (uint32_t x = x0; x < x1; ++x) {
                uint32_t w = d[x];
                // Only the depth bits change: new depth 0x000123 over a word ending in 0x45 gives
                // 0x00012345.
                if (flags & CLEAR_ZBUFFER) w = (depth24 << 8) | (w & 0xFF);
                if (flags & CLEAR_STENCIL) w = (w & ~0xFFu) | (stencil & 0xFF);
                d[x] = w;
            }
        }
    };
    if (whole) return clearRect(0, 0, W, H);
    for (uint32_t i = 0; i < count; ++i) {
        const Rect& r = rects[i];
        const auto cx = [&](int32_t v, uint32_t hi) {
            // Compared in 64 bits so that a negative edge stays negative: -5 becomes 0, and 900
            // against a width of 800 becomes 800.
            return static_cast<uint32_t>(std::clamp<int64_t>(v, 0, hi));
        };
        clearRect(cx(r.left, W), cx(r.top, H), cx(r.right, W), cx(r.bottom, H));
    }
}

// Moves the colour target between its waiting states: nothing, a clear, or a sprite batch with or
// without a clear under it. A caller passing handOff takes over a lone waiting clear and must deal
// with the colour itself; otherwise handOff is left untouched.
void Device::moveTarget(Pending to, Color colour, std::optional<Color>* handOff) {
    switch (to) {
    case Pending::nothing:
        if (flying_) landFlight();
        if (pending_ == Pending::clear && handOff != nullptr)
            *handOff = std::exchange(pendingClear_, std::nullopt);
        else if (pending_ != Pending::nothing)
            settleTarget(); // the batch band by band over the clear, or the clear alone
        break;
    case Pending::clear:
        // Must be worked out before the next lines reset the count and drop the batch: it records
        // whether the sprites since the last clear reached kBatchLimit.
        bigFrames_ = sinceClear_ + batched_ >= kBatchLimit;
        sinceClear_ = 0;
        dropSprites(); // they would only be cleared away
        pendingClear_ = colour;
        break;
    case Pending::sprites:
        if (pending_ == Pending::sprites)
            settleTarget(true); // full
        else
            beginBatch();
        break; // a clear waiting stays, to be written band by band under them
    }
    pending_ = to;
}

void Device::landFor(const Surface& held) {
    if (&held == backBuffer_.get())
        target();
    else if (&held == depthStencil_.get())
        depth();
}

// Needs a waiting depth, since the optional is read without a check. The low 8 bits of each word
// are kept, so the stencil survives.
void Device::settleDepth() {
    const uint32_t depth = *pendingDepth_ << 8;
    pendingDepth_.reset();
    for (uint32_t& w : depthStencil_->words())
        w = depth | (w & 0xFF);
}

void Device::BeginScene() {
    enter(Call::BeginScene);
    if (inScene_) raisePlatform(hrInvalidCall, "BeginScene inside a scene");
    inScene_ = true;
}

void Device::EndScene() {
    enter(Call::EndScene);
    if (!inScene_) raisePlatform(hrInvalidCall, "EndScene outside a scene");
    inScene_ = false;
}

void Device::Present() {
    enter(Call::Present);
    if (focus_ == nullptr || !platform::windowFromHandle(reinterpret_cast<NativeHandle>(focus_)))
        raisePlatform(hrDeviceLost, "the window is gone");
    // Waiting clears and sprites reach the words here. A borrowed buffer already lies in the
    // window's memory, so no pixels need to be passed along.
    const Surface& shown = target();
    if (shown.isBorrowed())
        focus_->presentFramebuffer();
    else
        focus_->present(shown.data(), shown.width, shown.height);
    ++stats.presents;
}

void Device::SetRenderState(uint32_t state, uint32_t value) {
    enter(Call::SetRenderState, state, value);
    // Numbers without a name in RenderState are accepted and stored; only 256 and above are
    // refused.
    if (state >= kRenderStateCount) raisePlatform(hrInvalidCall, "render state out of range");
    state_.renderStates[state] = value;
}

// Unlike GetTexture and GetViewport, this does not pass through enter, so reading a state adds
// nothing to the log and meets no planned failure.
uint32_t Device::GetRenderState(uint32_t state) const {
    if (state >= kRenderStateCount) raisePlatform(hrInvalidCall, "render state out of range");
    return state_.renderStates[state];
}

void Device::SetTextureStageState(uint32_t stage, uint32_t type, uint32_t value) {
    // Stage and type share one log word: stage 1 with type 4 is logged as 0x00010004.
    enter(Call::SetTextureStageState, stage << 16 | type, value);
    if (stage >= kTextureStages || type >= kTextureStageStateCount)
        raisePlatform(hrInvalidCall, "texture stage state out of range");
    state_.stageStates[stage][type] = value;
}

uint32_t Device::GetTextureStageState(uint32_t stage, uint32_t type) const {
    if (stage >= kTextureStages || type >= kTextureStageStateCount)
        raisePlatform(hrInvalidCall, "texture stage state out of range");
    return state_.stageStates[stage][type];
}

void Device::SetTexture(uint32_t stage, TextureRef texture) {
    enter(Call::SetTexture, stage, texture ? 1u : 0u);
    if (stage >= kTextureStages) raisePlatform(hrInvalidCall, "texture stage out of range");
    // A null reference is accepted and leaves the stage without a texture.
    state_.textures[stage] = std::move(texture);
}

TextureRef Device::GetTexture(uint32_t stage) {
    enter(Call::GetTexture, stage);
    if (stage >= kTextureStages) raisePlatform(hrInvalidCall, "texture stage out of range");
    return state_.textures[stage];
}

void Device::SetTransform(uint32_t type, const Matrix& m) {
    enter(Call::SetTransform, type);
    switch (type) {
    case TS_WORLD:
        state_.world = m;
        break;
    case TS_VIEW:
        state_.view = m;
        break;
    case TS_PROJECTION:
        state_.projection = m;
        break;
    default:
        raisePlatform(hrInvalidCall, "unknown transform");
    }
}

Matrix Device::GetTransform(uint32_t type) const {
    switch (type) {
    case TS_WORLD:
        return state_.world;
    case TS_VIEW:
        return state_.view;
    case TS_PROJECTION:
        return state_.projection;
    default:
        raisePlatform(hrInvalidCall, "unknown transform");
    }
}

void Device::SetMaterial(const Material& m) {
    enter(Call::SetMaterial);
    state_.material = m;
}

void Device::SetLight(uint32_t index, const Light& l) {
    enter(Call::SetLight, index, l.Type);
    if (l.Type < LIGHT_POINT || l.Type > LIGHT_DIRECTIONAL)
        raisePlatform(hrInvalidCall, "invalid light type");
    state_.lights[index] = l;
}

void Device::LightEnable(uint32_t index, int32_t enable) {
    enter(Call::LightEnable, index, static_cast<uint32_t>(enable));
    // Enabling a light that was never set gives it the default light, as the fixed-function API
    // defines it: white, directional, down +z.
    if (enable && !state_.lights.count(index)) {
        Light l;
        l.Type = LIGHT_DIRECTIONAL;
        l.Diffuse = {1, 1, 1, 0};
        l.Direction = {0, 0, 1};
        state_.lights[index] = l;
    }
    state_.lightEnabled[index] = enable != 0;
}

Viewport Device::GetViewport() {
    enter(Call::GetViewport);
    return state_.viewport;
}

void Device::SetViewport(const Viewport& v) {
    enter(Call::SetViewport);
    // Summed in 64 bits because 32 would wrap: X = 0xFFFFFFFF with Width = 2 would come to 1 and
    // pass.
    if (uint64_t{v.X} + v.Width > backBuffer_->width ||
        uint64_t{v.Y} + v.Height > backBuffer_->height)
        raisePlatform(hrInvalidCall, "viewport outside the render target");
    state_.viewport = v;
    source_ = {}; // its unclipped places were the old viewport's
}

// The handle carries link_ so that waiting draws and clears can be landed for its holder through
// landFor. It also shares ownership, so the surface can outlive the device.
SurfaceRef Device::GetRenderTarget() {
    enter(Call::GetRenderTarget);
    return {backBuffer_, link_};
}

SurfaceRef Device::GetDepthStencilSurface() {
    enter(Call::GetDepthStencilSurface);
    if (!depthStencil_) raisePlatform(hrNotAvailable, "the device has no depth-stencil surface");
    return {depthStencil_, link_};
}

void Device::spriteBegin() {
    enter(Call::SpriteBegin);
    if (inSprite_) raisePlatform(hrInvalidCall, "sprite Begin twice");
    inSprite_ = true;
    source_ = {}; // each pass looks its sources up afresh
}

// Ending a pass does not settle the batch: its sprites may stay waiting until the target's words
// are needed.
void Device::spriteEnd() {
    enter(Call::SpriteEnd);
    if (!inSprite_) raisePlatform(hrInvalidCall, "sprite End without Begin");
    inSprite_ = false;
    source_ = {}; // the source at hand stands for checks made in the pass
}

DisplayMode Direct3D::GetAdapterDisplayMode(uint32_t adapter) {
    if (adapter != ADAPTER_DEFAULT) raisePlatform(hrInvalidCall, "no such adapter");
    const platform::DesktopMode m = platform::desktopMode();
    DisplayMode out;
    out.Width = m.width;
    out.Height = m.height;
    out.RefreshRate = m.refreshRate;
    switch (m.layout) {
    case platform::PixelLayout::argb32:
        out.Format = FMT_A8R8G8B8;
        break;
    case platform::PixelLayout::rgb24:
        out.Format = FMT_R8G8B8;
        break;
    case platform::PixelLayout::xrgb32:
        out.Format = FMT_X8R8G8B8;
        break;
    }
    return out;
}

// The requested processing modes are tested before the device is built, hardware first; with both
// flags set, either failure refuses the call. There is no fallback here, so a caller wanting
// software after a hardware failure must call again.
DeviceRef Direct3D::CreateDevice(uint32_t adapter, uint32_t deviceType, NativeHandle focusWindow,
                                 uint32_t behaviorFlags, PresentParameters& params) {
    if (adapter != ADAPTER_DEFAULT || deviceType != DEVTYPE_HAL)
        raisePlatform(hrInvalidCall, "no such adapter or device type");
    platform::Window* window = platform::windowFromHandle(focusWindow);
    if (window == nullptr) raisePlatform(hrInvalidCall, "no focus window");
    auto& creation = platform::deviceCreation();
    if ((behaviorFlags & CREATE_HARDWARE_VERTEXPROCESSING) && creation.hardwareFails())
        raisePlatform(hrNotAvailable, "hardware vertex processing is not available");
    if ((behaviorFlags & CREATE_SOFTWARE_VERTEXPROCESSING) && creation.softwareFails())
        raisePlatform(hrNotAvailable, "software vertex processing is not available");
    if (!(behaviorFlags & (CREATE_HARDWARE_VERTEXPROCESSING | CREATE_SOFTWARE_VERTEXPROCESSING)))
        raisePlatform(hrInvalidCall, "no vertex processing mode");
    auto device = std::make_shared<Device>(params, behaviorFlags, window); // checks the size
    // Reported only once construction has succeeded, so a device refused for its size is not
    // announced.
    creation.created(*device);
    return device;
}

Direct3DRef Direct3DCreate8() {
    return std::make_shared<Direct3D>();
}

} // namespace kelpa::d3d
