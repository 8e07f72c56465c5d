// Fixed-function vertex lighting, seen through flat shading: every pixel of the triangle
// takes the colour lit at its first vertex, which sits at (0, 0, z) facing the eye.
#include "platform/pipeline_support.hpp"
#include "platform/utility/d3dx_math.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace kelpa;
using namespace kelpa::testing;

namespace {

constexpr float kDeg = float(M_PI / 180);

d3d::Light directional(d3d::Vector3 dir, float diffuse) {
    d3d::Light l;
    l.Type = d3d::LIGHT_DIRECTIONAL;
    l.Direction = dir;
    l.Diffuse = {diffuse, diffuse, diffuse, 1};
    return l;
}

d3d::Light point(d3d::Vector3 pos, float range, float a0, float a1, float a2) {
    d3d::Light l;
    l.Type = d3d::LIGHT_POINT;
    l.Position = pos;
    l.Range = range;
    l.Diffuse = {1, 1, 1, 1};
    l.Attenuation0 = a0, l.Attenuation1 = a1, l.Attenuation2 = a2;
    return l;
}

// A spot shining along +z whose axis passes the lit vertex at `offAxis` degrees; the inner
// cone is 20 degrees across, the outer one 60.
d3d::Light spot(float offAxisDeg, float falloff) {
    d3d::Light l;
    l.Type = d3d::LIGHT_SPOT;
    l.Position = {-2 * std::tan(offAxisDeg * kDeg), 0, -1.5f};
    l.Direction = {0, 0, 1};
    l.Range = 100;
    l.Diffuse = {1, 1, 1, 1};
    l.Attenuation0 = 1;
    l.Falloff = falloff;
    l.Theta = 20 * kDeg;
    l.Phi = 60 * kDeg;
    return l;
}

struct LightRig : PipelineFixture {
    LightRig() {
        dev->SetRenderState(d3d::RS_LIGHTING, 1);
        dev->SetRenderState(d3d::RS_SHADEMODE, d3d::SHADE_FLAT);
    }
    void light(uint32_t index, const d3d::Light& l) {
        dev->SetLight(index, l);
        dev->LightEnable(index, 1);
    }
    uint32_t litColour(float z = 0.5f) {
        clear(0);
        std::vector<d3d::MeshVertex> v(3);
        v[0].position = {0, 0, z};
        v[1].position = {0.5f, 0, z};
        v[2].position = {0, -0.5f, z};
        for (auto& x : v)
            x.normal = {0, 0, -1};
        draw(v, {0, 1, 2});
        return rgb(36, 36);
    }
};

struct LightTest : ::testing::Test, LightRig {};

d3d::Material diffuseMaterial(float d) {
    d3d::Material m;
    m.Diffuse = {d, d, d, 1};
    return m;
}

} // namespace

TEST_F(LightTest, LightingTermsAndLightKinds) {
    struct Case {
        const char* name;
        std::function<void(LightRig&)> setUp;
        uint32_t expected;
    } cases[] = {
        {"directional, head on",
         [](LightRig& t) {
             t.dev->SetMaterial(diffuseMaterial(0.4f));
             t.light(0, directional({0, 0, 1}, 1));
         },
         0x666666},
        {"directional at 60 degrees",
         [](LightRig& t) {
             t.dev->SetMaterial(diffuseMaterial(0.8f));
             t.light(0, directional({std::sin(60 * kDeg), 0, std::cos(60 * kDeg)}, 1));
         },
         0x666666},
        {"from behind",
         [](LightRig& t) {
             t.dev->SetMaterial(diffuseMaterial(1));
             t.light(0, directional({0, 0, -1}, 1));
         },
         0x000000},
        {"global ambient times material ambient",
         [](LightRig& t) {
             d3d::Material m;
             m.Ambient = {1, 0.6f, 0, 1};
             t.dev->SetMaterial(m);
             t.dev->SetRenderState(d3d::RS_AMBIENT, 0x00333333);
         },
         0x331F00},
        {"a light's ambient needs no facing",
         [](LightRig& t) {
             d3d::Material m;
             m.Ambient = {1, 1, 1, 1};
             t.dev->SetMaterial(m);
             d3d::Light l = directional({0, 0, -1}, 0);
             l.Ambient = {0.2f, 0.2f, 0.2f, 1};
             t.light(0, l);
         },
         0x333333},
        {"emissive",
         [](LightRig& t) {
             d3d::Material m;
             m.Emissive = {0.2f, 0.4f, 0.6f, 1};
             t.dev->SetMaterial(m);
         },
         0x336699},
        {"point, 1/d^2 at distance 2",
         [](LightRig& t) {
             t.dev->SetMaterial(diffuseMaterial(1));
             t.light(0, point({0, 0, -1.5f}, 2.5f, 0, 0, 1));
         },
         0x404040},
        {"point, 1/(1 + 1.5 d)",
         [](LightRig& t) {
             t.dev->SetMaterial(diffuseMaterial(1));
             t.light(0, point({0, 0, -1.5f}, 2.5f, 1, 1.5f, 0));
         },
         0x404040},
        {"point, out of range",
         [](LightRig& t) {
             t.dev->SetMaterial(diffuseMaterial(1));
             t.light(0, point({0, 0, -1.5f}, 1.9f, 1, 0, 0));
         },
         0x000000},
        {"spot, inside the inner cone",
         [](LightRig& t) {
             t.dev->SetMaterial(diffuseMaterial(1));
             t.light(0, spot(5, 1));
         },
         0xFEFEFE}, // cos 5°
        {"spot, between the cones, falloff 1",
         [](LightRig& t) {
             t.dev->SetMaterial(diffuseMaterial(1));
             t.light(0, spot(20, 1));
         },
         0x959595}, // (cos20 − cos30)/(cos10 − cos30) · cos20
        {"spot, between the cones, falloff 2",
         [](LightRig& t) {
             t.dev->SetMaterial(diffuseMaterial(1));
             t.light(0, spot(20, 2));
         },
         0x5C5C5C},
        {"spot, outside the outer cone",
         [](LightRig& t) {
             t.dev->SetMaterial(diffuseMaterial(1));
             t.light(0, spot(40, 1));
         },
         0x000000},
        {"two lights add and clamp",
         [](LightRig& t) {
             t.dev->SetMaterial(diffuseMaterial(1));
             t.light(0, directional({0, 0, 1}, 0.8f));
             t.light(3, directional({0, 0, 1}, 0.8f));
         },
         0xFFFFFF},
        {"a disabled light counts for nothing",
         [](LightRig& t) {
             t.dev->SetMaterial(diffuseMaterial(1));
             t.light(0, directional({0, 0, 1}, 0.4f));
             t.light(1, directional({0, 0, 1}, 0.4f));
             t.dev->LightEnable(1, 0);
         },
         0x666666},
    };
    for (const Case& c : cases) {
        LightRig t;
        c.setUp(t);
        const uint32_t got = t.litColour();
        for (int s = 0; s < 24; s += 8)
            EXPECT_NEAR(int((got >> s) & 0xFF), int((c.expected >> s) & 0xFF), 1) << c.name;
    }
}

TEST_F(LightTest, SpecularUsesTheHalfVectorAndOnlyWhenEnabled) {
    d3d::Material m;
    m.Specular = {1, 1, 1, 1};
    m.Power = 4;
    dev->SetMaterial(m);
    d3d::Light l = directional({0, 0, 1}, 0);
    l.Specular = {0.6f, 0.6f, 0.6f, 1};
    light(0, l);
    EXPECT_EQ(litColour(), 0u);
    dev->SetRenderState(d3d::RS_SPECULARENABLE, 1);
    EXPECT_NEAR(int(litColour() & 0xFF), 153, 1); // N·H = 1
    // At 60 degrees N·H = cos 30°, and (cos 30°)^4 = 0.5625.
    l.Direction = {std::sin(60 * kDeg), 0, std::cos(60 * kDeg)};
    l.Specular = {1, 1, 1, 1};
    light(0, l);
    EXPECT_NEAR(int(litColour() & 0xFF), 143, 1);
    // A light behind the surface gives no highlight.
    l.Direction = {0, 0, -1};
    light(0, l);
    EXPECT_EQ(litColour(), 0u);
}

TEST_F(LightTest, ScaledNormalsDimUnlessNormalised) {
    dev->SetMaterial(diffuseMaterial(0.8f));
    light(0, directional({0, 0, 1}, 1));
    dev->SetTransform(d3d::TS_WORLD, d3d::matrixScaling(1, 1, 2));
    EXPECT_NEAR(int(litColour(0.25f) & 0xFF), 102, 1); // the normal comes out half as long
    dev->SetRenderState(d3d::RS_NORMALIZENORMALS, 1);
    EXPECT_NEAR(int(litColour(0.25f) & 0xFF), 204, 1);
}

TEST_F(LightTest, LightsAndTheEyeFollowTheViewTransform) {
    // The eye turned a quarter turn about y: the triangle, rotated with it, faces it again,
    // and so does a light given in world space along the same way.
    dev->SetMaterial(diffuseMaterial(0.4f));
    const d3d::Matrix turn = d3d::matrixRotationY(float(M_PI / 2));
    dev->SetTransform(d3d::TS_WORLD, turn);
    dev->SetTransform(d3d::TS_VIEW, d3d::matrixRotationY(float(-M_PI / 2)));
    float dir[4];
    d3d::transformCoord4({0, 0, 1}, turn, dir);
    light(0, directional({dir[0], dir[1], dir[2]}, 1));
    EXPECT_NEAR(int(litColour() & 0xFF), 102, 1);
}
