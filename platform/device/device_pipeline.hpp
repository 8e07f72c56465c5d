#pragma once
// Private to the device: the stages of drawTriangles and the buffers they share. Vertices are
// transformed and lit once per draw (vertex stage), triangles are clipped in clip space and
// projected (device_pipeline.cpp), then rasterised and shaded (raster stage).
#include "platform/device/device.hpp"

#include <cstdint>
#include <vector>

namespace kelpa::d3d {

// What the raster stage interpolates across a triangle, besides depth. The first eight are
// 0..255 lanes stepped in fixed point, in the byte order of a packed colour (fog 255 = no
// fog); then 1/w and the texture coordinates divided by w, stepped as floats.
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

// Outcodes: the first group needs real clipping, the second only rejects whole triangles.
enum : uint32_t {
    OUT_NEAR = 1u << 0,
    OUT_FAR = 1u << 1,
    OUT_W = 1u << 2,
    OUT_GUARD_LEFT = 1u << 3,
    OUT_GUARD_RIGHT = 1u << 4,
    OUT_GUARD_TOP = 1u << 5,
    OUT_GUARD_BOTTOM = 1u << 6,
    kClipPlanes = 7,
    OUT_MUST_CLIP = (1u << kClipPlanes) - 1,
    OUT_LEFT = 1u << 7,
    OUT_RIGHT = 1u << 8,
    OUT_TOP = 1u << 9,
    OUT_BOTTOM = 1u << 10,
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

// Viewport mapping from clip space.
struct ScreenMapping {
    double x0 = 0, y0 = 0, halfW = 0, halfH = 0, minZ = 0, zScale = 0;
    ScreenVertex project(const ClipVertex& v) const;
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
    uint32_t fogMode = FOG_NONE;
    bool rangeFog = false;
    float fogStart = 0, fogEnd = 1, fogDensity = 1;
    const std::vector<LightTerm>* lights = nullptr;

    // `vertexColors`: the vertices' diffuse colours are colour 1 of the material sources.
    VertexStage(const DeviceState& s, bool vertexColors, std::vector<LightTerm>& lightScratch);
    ClipVertex process(const MeshVertex& v) const;
};

// One row of pixels x0..x1 with the values at x0 and their steps per pixel. Lanes and depth
// are 16.16 fixed point with the rounding bias added, so that value >> 16 is the result.
struct Span {
    int32_t y = 0, x0 = 0, x1 = 0;
    int64_t z = 0, dz = 0; // depth in units of the 24-bit buffer
    int32_t lane[kLanes] = {}, dlane[kLanes] = {};
    float q = 0, dq = 0, uq = 0, duq = 0, vq = 0, dvq = 0;
};

struct PixelState;
using SpanFn = uint64_t (*)(const PixelState&, const Span&);

// The per-pixel part of the state, resolved once per draw.
struct PixelState {
    SpanFn span = nullptr;     // the shading loop built for the states below
    uint32_t* color = nullptr; // back buffer, pitch = width
    uint32_t* depth = nullptr; // depth-stencil words; null when depth is off or absent
    uint32_t pitch = 0;
    int32_t clipX0 = 0, clipY0 = 0, clipX1 = 0, clipY1 = 0; // viewport, half-open
    bool opaqueTarget = true; // X8R8G8B8: the top byte is written 0xFF

    bool depthWrite = false;
    uint32_t depthFunc = CMP_LESSEQUAL;

    // Stage 0. Arguments are indices into {diffuse, texture, factor, specular}.
    bool stageDisabled = false, alphaFromDiffuse = false;
    uint32_t colorOp = TOP_MODULATE, colorArg1 = 1, colorArg2 = 0;
    uint32_t alphaOp = TOP_SELECTARG1, alphaArg1 = 1, alphaArg2 = 0;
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
};

PixelState resolvePixelState(const DeviceState& s, Surface& target, Surface* depthStencil);

// Raster stage. Triangles come in either winding; lines and points serve the wireframe and
// point fill modes. Each returns the number of pixels written.
uint64_t rasterTriangle(const PixelState& ps, const ScreenVertex& v0, const ScreenVertex& v1,
                        const ScreenVertex& v2);
uint64_t rasterLine(const PixelState& ps, const ScreenVertex& a, const ScreenVertex& b);
uint64_t rasterPoint(const PixelState& ps, const ScreenVertex& v);

struct PipelineScratch {
    std::vector<ClipVertex> vertices;
    std::vector<uint32_t> stamps; // vertices[i] is current when stamps[i] == generation
    uint32_t generation = 0;
    std::vector<LightTerm> lights;
};

} // namespace kelpa::d3d
