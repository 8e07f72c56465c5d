#pragma once
// The 3D scenes that bench_mesh and the mesh peers draw, at 800x600 unless told another size:
// the same geometry, camera, light, material, fog and texture for every way, so that the ways
// differ only in how they draw. Every scene clears colour and depth, then draws one mesh with
// depth testing.
#include <kelpa/common/mesh_data.hpp>
#include <kelpa/platform/device/device.hpp>
#include <kelpa/platform/utility/d3dx_math.hpp>

#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>

namespace peers::mesh {

namespace d3d = kelpa::d3d;

// The frame's size in pixels.
struct Size {
    uint32_t width = 800, height = 600;
};

enum class Scene {
    sphere,
    sphereFogBlend,
    quadTextured,
    quadPlain,
    smallUnlit,
    smallLit,
    smallUnlitMillion,
    smallLitMillion
};

struct SceneInfo {
    Scene scene;
    const char* name;
    const char* what;
};
inline constexpr SceneInfo kScenes[] = {
    {Scene::sphere, "sphere", "lit textured sphere, 10k faces"},
    {Scene::sphereFogBlend, "sphere_fog_blend", "the same with fog and blending"},
    {Scene::quadTextured, "quad_textured", "full-screen textured quad"},
    {Scene::quadPlain, "quad_plain", "full-screen untextured quad"},
    {Scene::smallUnlit, "small_unlit", "100,000 small triangles (about 3 px), unlit"},
    {Scene::smallLit, "small_lit", "the same, lit"},
    {Scene::smallUnlitMillion, "small_unlit_1m", "1,000,000 small triangles, unlit"},
    {Scene::smallLitMillion, "small_lit_1m", "the same, lit"},
};

// Where pixels are most of the cost: the scenes worth drawing at larger sizes.
inline bool pixelHeavy(Scene s) {
    return s == Scene::quadPlain || s == Scene::quadTextured || s == Scene::sphereFogBlend;
}

// What a scene switches on. The quads and the small triangles are given in clip space, under
// identity view and projection.
struct Setup {
    bool lighting = true, texture = true, fogBlend = false, clipSpace = false;
};

inline Setup setupOf(Scene s) {
    switch (s) {
    case Scene::sphere:
        return {};
    case Scene::sphereFogBlend:
        return {.fogBlend = true};
    case Scene::quadTextured:
        return {.lighting = false, .clipSpace = true};
    case Scene::quadPlain:
        return {.lighting = false, .texture = false, .clipSpace = true};
    case Scene::smallUnlit:
    case Scene::smallUnlitMillion:
        return {.lighting = false, .clipSpace = true};
    case Scene::smallLit:
    case Scene::smallLitMillion:
        return {.clipSpace = true};
    }
    return {};
}

// Camera, light and material of the lit scenes.
inline const d3d::Vector3 kEye{0, 0.5f, -3}, kAt{0, 0, 0}, kUp{0, 1, 0};
inline constexpr float kFovY = 1, kNear = 0.5f, kFar = 50;
inline const d3d::Vector3 kLightDirection{1, -1, 1};
inline constexpr uint32_t kAmbient = 0xFF202020;
inline constexpr float kSpecular = 0.5f, kPower = 16;
inline constexpr float kFogStart = 2, kFogEnd = 4; // linear, black, by camera-space depth

inline d3d::Matrix viewMatrix() {
    return d3d::matrixLookAtLH(kEye, kAt, kUp);
}
inline d3d::Matrix projectionMatrix(Size size) {
    // The aspect as height over width, as the core takes it.
    return d3d::matrixPerspectiveFovLH(kFovY, float(size.height) / float(size.width), kNear, kFar);
}

// A 64x64 checker, opaque.
inline constexpr uint32_t kTexSize = 64;
inline uint32_t texel(uint32_t x, uint32_t y) {
    return ((x ^ y) & 8) ? 0xFFE0C080 : 0xFF406080;
}

// A unit sphere of stacks x slices quads, each two triangles clockwise seen from outside.
inline d3d::MeshData sphere(int stacks, int slices) {
    d3d::MeshData d;
    for (int i = 0; i <= stacks; ++i) {
        const double phi = M_PI * i / stacks;
        for (int j = 0; j <= slices; ++j) {
            const double theta = 2 * M_PI * j / slices;
            d3d::MeshVertex v;
            v.normal = {float(std::sin(phi) * std::cos(theta)), float(std::cos(phi)),
                        float(std::sin(phi) * std::sin(theta))};
            v.position = v.normal;
            v.u = float(j) / slices * 4;
            v.v = float(i) / stacks * 2;
            d.vertices.push_back(v);
        }
    }
    // Seen from outside, b lies to the right of a and c below it: a, b, e and a, e, c run
    // clockwise, the winding that the default CULL_CCW keeps.
    for (int i = 0; i < stacks; ++i)
        for (int j = 0; j < slices; ++j) {
            const uint32_t a = uint32_t(i * (slices + 1) + j), b = a + 1,
                           c = a + uint32_t(slices) + 1, e = c + 1;
            d.indices.insert(d.indices.end(), {a, b, e, a, e, c});
            d.attributes.insert(d.attributes.end(), {0, 0});
        }
    d.numMaterials = 1;
    return d;
}

// Two triangles over the whole frame at depth 0.5, the texture repeated 12 x 8 times.
inline d3d::MeshData fullQuad() {
    d3d::MeshData d;
    d.vertices.resize(4);
    const float xy[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};
    for (int k = 0; k < 4; ++k) {
        d.vertices[k].position = {xy[k][0], xy[k][1], 0.5f};
        d.vertices[k].normal = {0, 0, -1};
        d.vertices[k].u = (xy[k][0] + 1) * 6;
        d.vertices[k].v = (1 - xy[k][1]) * 4;
    }
    d.indices = {0, 1, 2, 0, 2, 3};
    d.attributes = {0, 0};
    d.numMaterials = 1;
    return d;
}

// n equilateral triangles of about 3 pixels each, scattered over the frame at random depths
// with random colours, each with three vertices of its own, all facing the eye.
inline d3d::MeshData smallTriangles(int n, bool colors, Size size) {
    const auto width = float(size.width), height = float(size.height);
    d3d::MeshData d;
    uint32_t state = 2024;
    auto next = [&] {
        state = state * 1664525u + 1013904223u;
        return float(state >> 8) / 16777216.0f; // [0, 1)
    };
    constexpr float kRadius = 1.52f; // circumradius in pixels: area 3 * sqrt(3) / 4 * r^2 = 3
    for (int i = 0; i < n; ++i) {
        const float cx = next() * width, cy = next() * height, z = 0.1f + 0.8f * next();
        const float turn = next() * float(2 * M_PI);
        const uint32_t color = 0xFF000000u | uint32_t(next() * 0xFFFFFF);
        for (int k = 0; k < 3; ++k) {
            // Angles grow clockwise on screen, y down.
            const float a = turn + float(k * 2 * M_PI / 3);
            const float px = cx + kRadius * std::cos(a), py = cy + kRadius * std::sin(a);
            d3d::MeshVertex v;
            v.position = {px / (width / 2.0f) - 1, 1 - py / (height / 2.0f), z};
            v.normal = {0, 0, -1};
            v.u = px / 16, v.v = py / 16;
            v.diffuse = color;
            d.vertices.push_back(v);
            d.indices.push_back(uint32_t(3 * i + k));
        }
        d.attributes.push_back(0);
    }
    d.numMaterials = 1;
    d.hasVertexColors = colors;
    return d;
}

inline constexpr int kSmallTriangles = 100000, kManySmallTriangles = 1000000;

inline d3d::MeshData geometryOf(Scene s, Size size) {
    switch (s) {
    case Scene::sphere:
    case Scene::sphereFogBlend:
        return sphere(50, 100);
    case Scene::quadTextured:
    case Scene::quadPlain:
        return fullQuad();
    case Scene::smallUnlit:
        return smallTriangles(kSmallTriangles, true, size);
    case Scene::smallLit:
        return smallTriangles(kSmallTriangles, false, size);
    case Scene::smallUnlitMillion:
        return smallTriangles(kManySmallTriangles, true, size);
    case Scene::smallLitMillion:
        return smallTriangles(kManySmallTriangles, false, size);
    }
    return {};
}

inline std::shared_ptr<d3d::Texture> checker() {
    auto t = std::make_shared<d3d::Texture>();
    t->levels.emplace_back(kTexSize, kTexSize, d3d::FMT_A8R8G8B8);
    for (uint32_t y = 0; y < kTexSize; ++y)
        for (uint32_t x = 0; x < kTexSize; ++x)
            t->levels[0].row(y)[x] = texel(x, y);
    return t;
}

inline d3d::PresentParameters presentParameters(Size size) {
    d3d::PresentParameters p{};
    p.BackBufferWidth = size.width;
    p.BackBufferHeight = size.height;
    p.BackBufferFormat = d3d::FMT_X8R8G8B8;
    p.EnableAutoDepthStencil = -1;
    p.AutoDepthStencilFormat = d3d::FMT_D24S8;
    return p;
}

// Puts the Kelpa device into the scene's states.
inline void applyScene(d3d::Device& dev, Scene scene, Size size) {
    const Setup s = setupOf(scene);
    const auto f = [](float v) { return std::bit_cast<uint32_t>(v); };
    dev.SetTransform(d3d::TS_VIEW, s.clipSpace ? d3d::matrixIdentity() : viewMatrix());
    dev.SetTransform(d3d::TS_PROJECTION,
                     s.clipSpace ? d3d::matrixIdentity() : projectionMatrix(size));
    d3d::Material m;
    m.Diffuse = m.Ambient = {1, 1, 1, 1};
    m.Specular = {kSpecular, kSpecular, kSpecular, 1};
    m.Power = kPower;
    dev.SetMaterial(m);
    d3d::Light l;
    l.Type = d3d::LIGHT_DIRECTIONAL;
    l.Diffuse = l.Specular = {1, 1, 1, 1};
    l.Direction = kLightDirection;
    dev.SetLight(0, l);
    dev.LightEnable(0, 1);
    dev.SetRenderState(d3d::RS_AMBIENT, kAmbient);
    dev.SetRenderState(d3d::RS_SPECULARENABLE, 1);
    dev.SetRenderState(d3d::RS_LIGHTING, s.lighting ? 1 : 0);
    dev.SetTextureStageState(0, d3d::TSS_COLORARG2, d3d::TA_DIFFUSE);
    dev.SetTexture(0, s.texture ? checker() : nullptr);
    if (s.fogBlend) {
        dev.SetRenderState(d3d::RS_FOGENABLE, 1);
        dev.SetRenderState(d3d::RS_FOGVERTEXMODE, d3d::FOG_LINEAR);
        dev.SetRenderState(d3d::RS_FOGSTART, f(kFogStart));
        dev.SetRenderState(d3d::RS_FOGEND, f(kFogEnd));
        dev.SetRenderState(d3d::RS_ALPHABLENDENABLE, 1);
        dev.SetRenderState(d3d::RS_SRCBLEND, d3d::BLEND_SRCALPHA);
        dev.SetRenderState(d3d::RS_DESTBLEND, d3d::BLEND_INVSRCALPHA);
    }
}

} // namespace peers::mesh
