// Every way the device draws triangles gives the same pixels: the kernels of each vector route,
// as built for its instructions where the processor has them and as built against SIMDe
// everywhere, on one thread and on several, held to the scalar reference, which finds coverage
// pixel by pixel, over a table of scenes and states.
#include "platform/pipeline_support.hpp"
#include <kelpa/platform/utility/d3dx_math.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <functional>
#include <memory>
#include <string>

using namespace kelpa;
using d3d::MeshVertex;

namespace {

constexpr uint32_t kW = 200, kH = 150; // several bands, the last one cut short

struct Geometry {
    std::vector<MeshVertex> vertices;
    std::vector<uint32_t> indices;
};

// A linear congruential generator whose state wraps at 32 bits. The same seed gives the same
// sequence, which the comparison depends on: the geometry is built anew for each render and has to
// come out the same.
struct Random {
    uint32_t state;
    float next() { // [0, 1)
        state = state * 1664525u + 1013904223u;
        // The low eight bits, the least random ones of such a generator, are dropped. The 24 that
        // remain fit a float exactly, so the quotient cannot round up to 1.
        return float(state >> 8) / 16777216.0f;
    }
    float in(float lo, float hi) { return lo + (hi - lo) * next(); }
};

// Triangles in clip space under identity transforms, some beyond the viewport, the near and
// far planes, in both windings. `size` is in clip units (2 across the frame).
Geometry scatter(uint32_t seed, int count, float size) {
    Random r{seed};
    Geometry g;
    for (int i = 0; i < count; ++i) {
        // Centres reach 1.3 where the frame ends at 1, and depths run from -0.1 to 1.1, so part of
        // the triangles meets the frame's edges and the depth planes.
        const float cx = r.in(-1.3f, 1.3f), cy = r.in(-1.3f, 1.3f), z = r.in(-0.1f, 1.1f);
        for (int k = 0; k < 3; ++k) {
            MeshVertex v;
            // The parts of a braced list are evaluated from left to right, so the random numbers
            // are drawn in a fixed order. Between the arguments of an ordinary call that order
            // would be open.
            v.position = {cx + r.in(-size, size), cy + r.in(-size, size), z + r.in(-0.2f, 0.2f)};
            v.normal = {r.in(-0.5f, 0.5f), r.in(-0.5f, 0.5f), -1};
            v.u = r.in(-2, 3);
            v.v = r.in(-2, 3);
            // The factor is a double, since a float cannot hold 4294967295 exactly. As next()
            // stays below 1, the product fits 32 bits. The alpha is random as well, which the
            // blended scenes use.
            v.diffuse = uint32_t(r.next() * 4294967295.0);
            g.vertices.push_back(v);
            // Each triangle has three vertices of its own, so nothing is shared between
            // neighbours.
            g.indices.push_back(uint32_t(g.vertices.size() - 1));
        }
    }
    return g;
}

// A floor and walls in camera space under a perspective projection, some crossing the near
// plane, for perspective-correct texturing and clipping.
Geometry room(uint32_t seed) {
    Random r{seed};
    Geometry g;
    const auto quad = [&](d3d::Vector3 a, d3d::Vector3 b, d3d::Vector3 c, d3d::Vector3 d) {
        const d3d::Vector3 p[4] = {a, b, c, d};
        // The texture repeats 3 times one way and 5 times the other, and the jitter below also
        // takes some coordinates under zero, so the address modes have work to do.
        const float uv[4][2] = {{0, 0}, {3, 0}, {3, 5}, {0, 5}};
        // Taken before the four vertices are added, so the indices below are relative to this
        // quad: corners 0, 1, 2 and 0, 2, 3.
        const auto base = uint32_t(g.vertices.size());
        for (int k = 0; k < 4; ++k) {
            MeshVertex v;
            v.position = p[k];
            v.normal = {r.in(-0.3f, 0.3f), r.in(-0.3f, 0.3f), -1};
            v.u = uv[k][0] + r.in(-0.5f, 0.5f);
            v.v = uv[k][1] + r.in(-0.5f, 0.5f);
            // Three random bytes of colour under a full alpha, unlike the scattered triangles,
            // whose alpha is random too.
            v.diffuse = 0xFF000000u | uint32_t(r.next() * 16777215.0);
            g.vertices.push_back(v);
        }
        g.indices.insert(g.indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
    };
    // Runs from z = -2 to z = 12 while the near plane of the projection is at 0.5, so the floor
    // has to be clipped.
    quad({-3, -1, -2}, {3, -1, -2}, {3, -1, 12}, {-3, -1, 12}); // floor, from behind the eye
    quad({-3, -1, 12}, {3, -1, 12}, {3, 3, 12}, {-3, 3, 12});   // far wall
    quad({-2, 2, 2}, {-2, 2, 9}, {-2, -1, 9}, {-2, -1, 2});     // side wall, turned away
    quad({0.3f, -0.5f, 1}, {1.5f, 0.5f, 3}, {1.2f, 1.5f, 2}, {0.2f, 0.9f, 0.7f});
    return g;
}

d3d::TextureRef texture(uint32_t w, uint32_t h) {
    auto t = std::make_shared<d3d::Texture>();
    t->levels.emplace_back(w, h, d3d::FMT_A8R8G8B8);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            t->levels[0].row(y)[x] = (x * 37 + y * 11) << 24 | (x * 255 / w) << 16 |
                                     (y * 255 / h) << 8 | ((x ^ y) & 1 ? 0xFF : 0x20);
    return t;
}

void rs(d3d::Device& d, uint32_t state, uint32_t value) {
    d.SetRenderState(state, value);
}
// Render states are 32-bit words, so a float one is passed as its bit pattern: 1.0 travels as
// 0x3F800000. Converting the value instead would send 1.
void rsf(d3d::Device& d, uint32_t state, float value) {
    d.SetRenderState(state, std::bit_cast<uint32_t>(value));
}
void ts(d3d::Device& d, uint32_t type, uint32_t value) {
    d.SetTextureStageState(0, type, value);
}

void perspective(d3d::Device& d) {
    d.SetTransform(d3d::TS_PROJECTION, d3d::matrixPerspectiveFovLH(1.2f, 0.75f, 0.5f, 30));
}

// A point light with a specular part and a material alpha below 1. The position is in the world,
// which is also camera space here, as the scenes that use it set no view matrix.
void lit(d3d::Device& d) {
    rs(d, d3d::RS_LIGHTING, 1);
    rs(d, d3d::RS_SPECULARENABLE, 1);
    d3d::Material m;
    m.Diffuse = {0.9f, 0.7f, 0.5f, 0.8f};
    m.Ambient = {0.3f, 0.3f, 0.3f, 1};
    m.Specular = {1, 1, 1, 1};
    m.Power = 12;
    d.SetMaterial(m);
    d3d::Light l;
    l.Type = d3d::LIGHT_POINT;
    l.Position = {0.5f, 1, -1};
    l.Range = 50;
    l.Attenuation0 = 1;
    l.Diffuse = l.Specular = {1, 1, 1, 1};
    d.SetLight(0, l);
    d.LightEnable(0, 1);
    rs(d, d3d::RS_AMBIENT, 0x303030);
}

// Directional lights only, which the vertex stage lights eight vertices at a time: the
// reference lights them one by one.
void directional(d3d::Device& d, int lights, float power) {
    rs(d, d3d::RS_LIGHTING, 1);
    rs(d, d3d::RS_SPECULARENABLE, 1);
    d3d::Material m;
    m.Diffuse = {0.8f, 0.9f, 0.6f, 0.7f};
    m.Ambient = {0.4f, 0.2f, 0.3f, 1};
    m.Specular = {0.9f, 1, 0.7f, 1};
    m.Emissive = {0.05f, 0, 0.1f, 0};
    m.Power = power;
    d.SetMaterial(m);
    // The first direction is not of unit length, and the third comes from behind normals that
    // point mostly towards -z, so the unlit side of the formula is taken too. `lights` must not
    // exceed these three.
    const d3d::Vector3 dirs[] = {{1, -1, 1}, {-0.3f, 0.2f, 1}, {0, 0, -1}};
    for (int i = 0; i < lights; ++i) {
        d3d::Light l;
        l.Type = d3d::LIGHT_DIRECTIONAL;
        l.Direction = dirs[i];
        // The green part falls from 0.8 by 0.3 for each light, so lights that were mixed up or
        // left out would change the sum.
        l.Diffuse = {1, 0.8f - 0.3f * float(i), 0.9f, 1};
        l.Specular = {0.7f, 0.7f, 1, 1};
        l.Ambient = {0.1f, 0.1f * float(i), 0.05f, 1};
        d.SetLight(uint32_t(i), l);
        d.LightEnable(uint32_t(i), 1);
    }
    rs(d, d3d::RS_AMBIENT, 0x202830);
}

void textured(d3d::Device& d, uint32_t u, uint32_t v) {
    // The sides differ, 16 by 8, so a width used in place of a height shows in the picture.
    d.SetTexture(0, texture(16, 8));
    ts(d, d3d::TSS_COLORARG2, d3d::TA_DIFFUSE);
    ts(d, d3d::TSS_ADDRESSU, u);
    ts(d, d3d::TSS_ADDRESSV, v);
}

void blending(d3d::Device& d, uint32_t src, uint32_t dest) {
    rs(d, d3d::RS_ALPHABLENDENABLE, 1);
    rs(d, d3d::RS_SRCBLEND, src);
    rs(d, d3d::RS_DESTBLEND, dest);
    // The source alpha then comes from the vertices, or from the material when lit. This replaces
    // an alpha argument set earlier, so a scene that wants another one has to set it after this
    // call.
    ts(d, d3d::TSS_ALPHAARG1, d3d::TA_DIFFUSE);
}

// The three parameters are written whatever the mode, though linear fog reads the start and end
// and the exponential kinds the density. Scenes pass 0 for those their mode leaves out.
void fog(d3d::Device& d, uint32_t mode, float start, float end, float density) {
    rs(d, d3d::RS_FOGENABLE, 1);
    rs(d, d3d::RS_FOGVERTEXMODE, mode);
    rs(d, d3d::RS_FOGCOLOR, 0x8090A0);
    rsf(d, d3d::RS_FOGSTART, start);
    rsf(d, d3d::RS_FOGEND, end);
    rsf(d, d3d::RS_FOGDENSITY, density);
}

// The states are applied after the layer underneath has been drawn, so they affect the scene's own
// triangles and not that layer. Both members are functions because a scene is set up again on a
// new device for each path.
struct Scene {
    const char* name;
    std::function<void(d3d::Device&)> states;
    std::function<Geometry()> geometry;
    bool first = false;        // drawn first, landing the pending clear, with no layer under it
    bool vertexColors = false; // the vertices' colours are colour 1 of the material sources
};

Geometry hugeTriangle() {
    Geometry g;
    // In a viewport 4 pixels wide a clip unit is 2 pixels, so these 240 units come to 480 pixels,
    // of which 4 are visible.
    const d3d::Vector3 p[3] = {{-120, -120, 0.5f}, {0, 120, 0.5f}, {120, -110, 0.5f}};
    for (const auto& v : p) {
        MeshVertex m;
        m.position = v;
        m.diffuse = 0xFF30C060;
        g.vertices.push_back(m);
        g.indices.push_back(uint32_t(g.vertices.size() - 1));
    }
    return g;
}

void tinyViewport(d3d::Device& d, uint32_t rows) {
    d.SetViewport({61, 43, 4, rows, 0, 1});
    // The depth test is made to pass, so the triangle shows even where the layer underneath is
    // nearer.
    rs(d, d3d::RS_ZFUNC, d3d::CMP_ALWAYS);
}

// A wavy sheet of shared vertices, through the near and far planes and beyond the viewport,
// its cells in both windings and its triangles in a shuffled order, so that the threads'
// chunks share vertices all over it.
Geometry sheet(uint32_t seed, int cells) {
    Random r{seed};
    Geometry g;
    for (int j = 0; j <= cells; ++j)
        for (int i = 0; i <= cells; ++i) {
            const float x = -1.3f + 2.6f * float(i) / float(cells);
            const float y = -1.3f + 2.6f * float(j) / float(cells);
            MeshVertex v;
            v.position = {x, y, 0.5f + 0.7f * std::sin(3 * x) * std::cos(2 * y)};
            v.normal = {r.in(-0.5f, 0.5f), r.in(-0.5f, 0.5f), -1};
            v.u = r.in(-2, 3);
            v.v = r.in(-2, 3);
            v.diffuse = uint32_t(r.next() * 4294967295.0);
            g.vertices.push_back(v);
        }
    const auto at = [&](int i, int j) { return uint32_t(j * (cells + 1) + i); };
    std::vector<std::array<uint32_t, 3>> triangles;
    for (int j = 0; j < cells; ++j)
        for (int i = 0; i < cells; ++i) {
            const uint32_t a = at(i, j), b = at(i + 1, j), c = at(i, j + 1), d = at(i + 1, j + 1);
            if ((i / 3 + j) % 2 == 0) {
                triangles.push_back({a, c, b});
                triangles.push_back({b, c, d});
            } else {
                triangles.push_back({a, b, c});
                triangles.push_back({b, d, c});
            }
        }
    for (size_t k = triangles.size(); k > 1; --k)
        std::swap(triangles[k - 1], triangles[size_t(r.next() * float(k))]);
    for (const auto& t : triangles)
        g.indices.insert(g.indices.end(), t.begin(), t.end());
    return g;
}

Geometry many() {
    return scatter(7, 300, 0.25f);
}

const Scene kScenes[] = {
    {"gouraud, depth, both windings", [](d3d::Device&) {}, many},
    {"flat", [](d3d::Device& d) { rs(d, d3d::RS_SHADEMODE, d3d::SHADE_FLAT); }, many},
    {"tiny triangles", [](d3d::Device&) {}, [] { return scatter(11, 2000, 0.02f); }},
    // Enough of them for a draw left to judge for itself to turn back to one thread midway,
    // with the clear still pending.
    {"tiny triangles landing the clear", [](d3d::Device&) {},
     [] { return scatter(17, 3000, 0.02f); }, true},
    // Enough large ones for the threads to set them up too, chunk by chunk, past the first.
    {"many triangles set up on the threads", [](d3d::Device&) {},
     [] { return scatter(19, 3500, 0.2f); }},
    {"many lit triangles set up on the threads, landing the clear",
     [](d3d::Device& d) {
         rs(d, d3d::RS_LIGHTING, 1);
         d3d::Light l{};
         l.Type = d3d::LIGHT_DIRECTIONAL;
         l.Diffuse = {1, 0.8f, 0.6f, 1};
         l.Direction = {0.3f, -0.4f, 1};
         d.SetLight(0, l);
         d.LightEnable(0, 1);
     },
     [] { return scatter(23, 3500, 0.2f); }, true},
    {"lit and fogged sheet of shared vertices set up on the threads, in a shuffled order",
     [](d3d::Device& d) {
         directional(d, 1, 6);
         fog(d, d3d::FOG_LINEAR, 0.2f, 1.0f, 0);
     },
     [] { return sheet(29, 44); }},
    // More vertices than the threads keep sets of their own for: every vertex placed and lit
    // on the threads first.
    {"lit and fogged sheet of 33,489 shared vertices set up on the threads, in a shuffled order",
     [](d3d::Device& d) {
         directional(d, 1, 6);
         fog(d, d3d::FOG_LINEAR, 0.2f, 1.0f, 0);
     },
     [] { return sheet(31, 182); }},
    {"huge triangles through the guard band", [](d3d::Device&) {},
     [] { return scatter(13, 12, 400); }},
    {"texture wrap, perspective",
     [](d3d::Device& d) {
         perspective(d);
         textured(d, d3d::TADDRESS_WRAP, d3d::TADDRESS_WRAP);
     },
     [] { return room(1); }},
    {"texture mirror and clamp",
     [](d3d::Device& d) { textured(d, d3d::TADDRESS_MIRROR, d3d::TADDRESS_CLAMP); }, many},
    {"texture clamp and mirror, flat",
     [](d3d::Device& d) {
         textured(d, d3d::TADDRESS_CLAMP, d3d::TADDRESS_MIRROR);
         rs(d, d3d::RS_SHADEMODE, d3d::SHADE_FLAT);
     },
     many},
    {"lit with specular, linear fog, perspective",
     [](d3d::Device& d) {
         perspective(d);
         lit(d);
         textured(d, d3d::TADDRESS_WRAP, d3d::TADDRESS_MIRROR);
         fog(d, d3d::FOG_LINEAR, 2, 10, 0);
     },
     [] { return room(2); }},
    {"exp fog, blended, no depth writes",
     [](d3d::Device& d) {
         fog(d, d3d::FOG_EXP, 0, 0, 1.5f);
         blending(d, d3d::BLEND_SRCALPHA, d3d::BLEND_INVSRCALPHA);
         rs(d, d3d::RS_ZWRITEENABLE, 0);
     },
     many},
    {"exp2 range fog, lit",
     [](d3d::Device& d) {
         lit(d);
         fog(d, d3d::FOG_EXP2, 0, 0, 1.2f);
         rs(d, d3d::RS_RANGEFOGENABLE, 1);
     },
     many},
    {"directional lights, local viewer, colours from the vertices",
     [](d3d::Device& d) {
         perspective(d);
         directional(d, 3, 16);
         rs(d, d3d::RS_DIFFUSEMATERIALSOURCE, d3d::MCS_COLOR1);
         rs(d, d3d::RS_AMBIENTMATERIALSOURCE, d3d::MCS_COLOR1);
         rs(d, d3d::RS_EMISSIVEMATERIALSOURCE, d3d::MCS_COLOR1);
     },
     [] { return room(3); }, false, true},
    {"directional light, viewer far away, normalized, linear fog, specular from the vertices",
     [](d3d::Device& d) {
         directional(d, 2, 7);
         rs(d, d3d::RS_LOCALVIEWER, 0);
         rs(d, d3d::RS_NORMALIZENORMALS, 1);
         rs(d, d3d::RS_SPECULARMATERIALSOURCE, d3d::MCS_COLOR1);
         textured(d, d3d::TADDRESS_WRAP, d3d::TADDRESS_WRAP);
         fog(d, d3d::FOG_LINEAR, 0.1f, 0.9f, 0);
     },
     many, false, true},
    {"directional light, fog start at its end, blended",
     [](d3d::Device& d) {
         directional(d, 1, 1);
         fog(d, d3d::FOG_LINEAR, 0.5f, 0.5f, 0);
         blending(d, d3d::BLEND_SRCALPHA, d3d::BLEND_INVSRCALPHA);
     },
     many},
    {"directional light, Power not a whole number", [](d3d::Device& d) { directional(d, 1, 9.5f); },
     many},
    {"alpha test",
     [](d3d::Device& d) {
         textured(d, d3d::TADDRESS_WRAP, d3d::TADDRESS_WRAP);
         rs(d, d3d::RS_ALPHATESTENABLE, 1);
         rs(d, d3d::RS_ALPHAFUNC, d3d::CMP_GREATER);
         rs(d, d3d::RS_ALPHAREF, 100);
     },
     many},
    {"additive", [](d3d::Device& d) { blending(d, d3d::BLEND_ONE, d3d::BLEND_ONE); }, many},
    {"dest colour", [](d3d::Device& d) { blending(d, d3d::BLEND_DESTCOLOR, d3d::BLEND_SRCCOLOR); },
     many},
    {"inverse colours",
     [](d3d::Device& d) { blending(d, d3d::BLEND_INVDESTCOLOR, d3d::BLEND_INVSRCCOLOR); }, many},
    {"dest alpha, which reads opaque",
     [](d3d::Device& d) { blending(d, d3d::BLEND_DESTALPHA, d3d::BLEND_INVDESTALPHA); }, many},
    {"depth greater", [](d3d::Device& d) { rs(d, d3d::RS_ZFUNC, d3d::CMP_GREATER); }, many},
    {"depth not equal", [](d3d::Device& d) { rs(d, d3d::RS_ZFUNC, d3d::CMP_NOTEQUAL); }, many},
    {"depth always, no writes",
     [](d3d::Device& d) {
         rs(d, d3d::RS_ZFUNC, d3d::CMP_ALWAYS);
         rs(d, d3d::RS_ZWRITEENABLE, 0);
     },
     many},
    {"no depth buffer", [](d3d::Device& d) { rs(d, d3d::RS_ZENABLE, d3d::ZB_FALSE); }, many},
    {"cull clockwise", [](d3d::Device& d) { rs(d, d3d::RS_CULLMODE, d3d::CULL_CW); }, many},
    {"cull counter-clockwise", [](d3d::Device& d) { rs(d, d3d::RS_CULLMODE, d3d::CULL_CCW); },
     many},
    {"viewport and depth range",
     [](d3d::Device& d) {
         d.SetViewport({23, 17, 130, 101, 0.2f, 0.7f});
     },
     many},
    // A triangle hundreds of pixels across whose box the viewport cuts to the size of a small
    // one: its edge values at the box do not fit in 32 bits.
    {"huge triangle in a viewport of four pixels by two",
     [](d3d::Device& d) { tinyViewport(d, 2); }, hugeTriangle},
    {"huge triangle in a viewport of four pixels square",
     [](d3d::Device& d) { tinyViewport(d, 4); }, hugeTriangle},
    {"stage: factor, select and disable",
     [](d3d::Device& d) {
         rs(d, d3d::RS_TEXTUREFACTOR, 0x80C06030);
         ts(d, d3d::TSS_COLOROP, d3d::TOP_SELECTARG2);
         ts(d, d3d::TSS_COLORARG2, d3d::TA_TFACTOR);
         ts(d, d3d::TSS_ALPHAOP, d3d::TOP_MODULATE);
         ts(d, d3d::TSS_ALPHAARG1, d3d::TA_TFACTOR);
         ts(d, d3d::TSS_ALPHAARG2, d3d::TA_DIFFUSE);
         blending(d, d3d::BLEND_SRCALPHA, d3d::BLEND_INVSRCALPHA);
         ts(d, d3d::TSS_ALPHAARG1, d3d::TA_TFACTOR);
     },
     many},
    {"stage: specular times texture, alpha disabled",
     [](d3d::Device& d) {
         lit(d);
         textured(d, d3d::TADDRESS_WRAP, d3d::TADDRESS_WRAP);
         ts(d, d3d::TSS_COLORARG2, d3d::TA_SPECULAR);
         ts(d, d3d::TSS_ALPHAOP, d3d::TOP_DISABLE);
         blending(d, d3d::BLEND_SRCALPHA, d3d::BLEND_ONE);
     },
     many},
    {"stage disabled", [](d3d::Device& d) { ts(d, d3d::TSS_COLOROP, d3d::TOP_DISABLE); }, many},
    {"wireframe", [](d3d::Device& d) { rs(d, d3d::RS_FILLMODE, d3d::FILL_WIREFRAME); }, many},
    {"points", [](d3d::Device& d) { rs(d, d3d::RS_FILLMODE, d3d::FILL_POINT); }, many},
    // The first draw after the clear lands it, over the whole target whatever it draws.
    {"clear landing with a small viewport",
     [](d3d::Device& d) {
         d.SetViewport({40, 30, 70, 50, 0, 1});
     },
     many, true},
    {"clear landing with every triangle culled",
     [](d3d::Device& d) { rs(d, d3d::RS_CULLMODE, d3d::CULL_CW); },
     [] {
         Geometry g; // clockwise on screen only: culled
         const d3d::Vector3 p[3] = {{-0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}, {0, -0.5f, 0.5f}};
         for (const auto& v : p) {
             MeshVertex m;
             m.position = v;
             g.vertices.push_back(m);
             g.indices.push_back(uint32_t(g.indices.size()));
         }
         return g;
     },
     true},
    {"clear landing with points", [](d3d::Device& d) { rs(d, d3d::RS_FILLMODE, d3d::FILL_POINT); },
     many, true},
};

// The fixed seed gives the same 40 triangles at each call. render() draws them as the first layer
// and the comparison scenes draw them again, which is what makes the depths tie.
Geometry under() {
    return scatter(3, 40, 0.6f);
}

// Every comparison function, for the depth test and the alpha test at once: the layer under
// everything drawn again, so that depths tie, and a reference that some texels' alpha equals.
std::vector<Scene> comparisons() {
    static const char* const names[] = {
        "never", "less", "equal", "less or equal", "greater", "not equal", "greater or equal",
        "always"};
    std::vector<Scene> out;
    // The functions are numbered without gaps from CMP_NEVER = 1 to CMP_ALWAYS = 8, so func - 1
    // finds the name. The names above have to keep that order.
    for (uint32_t func = d3d::CMP_NEVER; func <= d3d::CMP_ALWAYS; ++func)
        out.push_back({names[func - 1],
                       [func](d3d::Device& d) {
                           textured(d, d3d::TADDRESS_WRAP, d3d::TADDRESS_WRAP);
                           // `func` is captured by value, as the lambda runs long after the loop
                           // variable is gone.
                           rs(d, d3d::RS_ZFUNC, func);
                           rs(d, d3d::RS_ALPHATESTENABLE, 1);
                           rs(d, d3d::RS_ALPHAFUNC, func);
                           rs(d, d3d::RS_ALPHAREF, 48); // the alpha of texel (1, 1)
                       },
                       under});
    return out;
}

struct Path {
    std::string name;
    d3d::Device::PixelKernels kernels;
    d3d::VectorRoute route;
    bool emulated;
    uint32_t threads;
    bool everyDraw = true; // every draw shared by the threads, or only those that repay them
};

// Each route on one thread, natively where the processor has it and emulated; the default
// route and the emulated wide ones on several threads, whose band edges cut triangles short.
std::vector<Path> paths() {
    using d3d::VectorRoute;
    const auto kernels = d3d::Device::PixelKernels::route;
    std::vector<Path> out;
    for (VectorRoute r : d3d::kVectorRoutes) {
        const std::string name = d3d::routeName(r);
        if (d3d::routeAvailable(r)) out.push_back({name + ", one thread", kernels, r, false, 1});
        if (d3d::routeEmulated(r))
            out.push_back({name + " emulated, one thread", kernels, r, true, 1});
    }
    const VectorRoute widest = d3d::defaultVectorRoute();
    out.push_back({"default route, four threads", kernels, widest, false, 4});
    out.push_back({"default route, threads as many as processors", kernels, widest, false, 0});
    out.push_back(
        {"default route, three threads where they pay", kernels, widest, false, 3, false});
    for (VectorRoute r : {VectorRoute::avx512, VectorRoute::avx2})
        if (d3d::routeEmulated(r))
            out.push_back(
                {std::string(d3d::routeName(r)) + " emulated, three threads", kernels, r, true, 3});
    return out;
}
const Path kReference{"reference", d3d::Device::PixelKernels::reference, d3d::VectorRoute::scalar,
                      false, 1};

// Depth is kept beside colour, because a path can give the right colours and still store a wrong
// depth. The pixel count also shows work that leaves no trace, such as a triangle drawn twice.
struct Picture {
    std::vector<uint32_t> color, depth;
    uint64_t pixels = 0;
};

Picture render(platform::Window& window, const Scene& scene, const Path& path) {
    d3d::Device dev(kelpa::testing::pipelineParameters(kW, kH),
                    d3d::CREATE_SOFTWARE_VERTEXPROCESSING, &window);
    dev.pixelKernels = path.kernels;
    EXPECT_TRUE(dev.setVectorRoute(path.route, path.emulated)) << path.name;
    dev.drawThreads = path.threads;
    dev.shareEveryDraw = path.everyDraw;
    dev.Clear(0, nullptr, d3d::CLEAR_TARGET | d3d::CLEAR_ZBUFFER | d3d::CLEAR_STENCIL, 0x203040, 1,
              0x5A);
    dev.SetRenderState(d3d::RS_LIGHTING, 0);
    dev.SetRenderState(d3d::RS_CULLMODE, d3d::CULL_NONE);
    // A first layer under everything, for the blends and depth tests to meet.
    if (!scene.first) {
        const Geometry g = under();
        dev.drawTriangles(g.vertices.data(), uint32_t(g.vertices.size()), g.indices.data(),
                          uint32_t(g.indices.size() / 3));
    }
    scene.states(dev);
    const Geometry g = scene.geometry();
    dev.drawTriangles(g.vertices.data(), uint32_t(g.vertices.size()), g.indices.data(),
                      uint32_t(g.indices.size() / 3), scene.vertexColors);
    Picture out;
    out.pixels = dev.stats.trianglePixels;
    const auto c = dev.backBuffer().words(), d = dev.depthStencil().words();
    out.color.assign(c.begin(), c.end());
    out.depth.assign(d.begin(), d.end());
    return out;
}

// The first pixel where two buffers differ, for the failure message.
std::string firstDifference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    // Expects buffers of equal length with rows kW words apart: index 4057 is pixel 57,20. The
    // reference has to come first, as the message prints the second buffer's value before it.
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) {
            char text[96];
            std::snprintf(text, sizeof text, "at %zu,%zu: %08X, reference %08X", i % kW, i / kW,
                          b[i], a[i]);
            return text;
        }
    // Reached when the buffers agree, for instance when the depths match and the colours alone
    // differ.
    return "none";
}

} // namespace

TEST(PipelinePaths, EveryPathDrawsTheReferencePicture) {
    platform::Window window("paths");
    std::vector<Scene> scenes(std::begin(kScenes), std::end(kScenes));
    for (const Scene& s : comparisons())
        scenes.push_back(s);
    const std::vector<Path> all = paths();
    for (const Scene& scene : scenes) {
        const Picture want = render(window, scene, kReference);
        for (const Path& path : all) {
            const Picture got = render(window, scene, path);
            EXPECT_EQ(got.pixels, want.pixels) << scene.name << ", " << path.name;
            EXPECT_TRUE(got.color == want.color) << scene.name << ", " << path.name << ": colour "
                                                 << firstDifference(want.color, got.color);
            EXPECT_TRUE(got.depth == want.depth) << scene.name << ", " << path.name << ": depth "
                                                 << firstDifference(want.depth, got.depth);
        }
    }
    // The routes with triangle kernels of their own ran, natively or emulated.
    for (d3d::VectorRoute r : {d3d::VectorRoute::avx512, d3d::VectorRoute::avx2})
        EXPECT_TRUE(d3d::routeAvailable(r) || d3d::routeEmulated(r))
            << d3d::routeName(r) << " ran in neither build";
}

// Frame after frame of a scene that covers only the middle rows, then one over the whole frame:
// the threads' runs of bands follow what the bands cost, so they move between frames, and every
// frame must still be the one a single thread draws.
TEST(PipelinePaths, ThreadsDrawTheSamePictureAsTheirBandsMove) {
    platform::Window window("paths");
    Geometry middle = scatter(31, 3500, 0.2f);
    for (MeshVertex& v : middle.vertices)
        v.position.y *= 0.2f;
    const Geometry whole = scatter(37, 3500, 0.2f);
    const auto device = [&](uint32_t threads) {
        auto dev = std::make_unique<d3d::Device>(kelpa::testing::pipelineParameters(kW, kH),
                                                 d3d::CREATE_SOFTWARE_VERTEXPROCESSING, &window);
        dev->drawThreads = threads;
        dev->shareEveryDraw = true;
        dev->SetRenderState(d3d::RS_LIGHTING, 0);
        dev->SetRenderState(d3d::RS_CULLMODE, d3d::CULL_NONE);
        return dev;
    };
    const auto one = device(1), four = device(4);
    for (int frame = 0; frame < 12; ++frame) {
        for (d3d::Device* dev : {one.get(), four.get()}) {
            dev->Clear(0, nullptr, d3d::CLEAR_TARGET | d3d::CLEAR_ZBUFFER, 0x102030, 1, 0);
            const Geometry& g = frame < 8 ? middle : whole;
            dev->drawTriangles(g.vertices.data(), uint32_t(g.vertices.size()), g.indices.data(),
                               uint32_t(g.indices.size() / 3));
        }
        const auto c1 = one->backBuffer().words(), c4 = four->backBuffer().words();
        const auto d1 = one->depthStencil().words(), d4 = four->depthStencil().words();
        EXPECT_TRUE(std::equal(c1.begin(), c1.end(), c4.begin(), c4.end())) << "frame " << frame;
        EXPECT_TRUE(std::equal(d1.begin(), d1.end(), d4.begin(), d4.end())) << "frame " << frame;
        EXPECT_EQ(one->stats.trianglePixels, four->stats.trianglePixels) << "frame " << frame;
    }
}
