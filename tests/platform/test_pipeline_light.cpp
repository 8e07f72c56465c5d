// Fixed-function vertex lighting, seen through flat shading: every pixel of the triangle
// takes the colour lit at its first vertex, which sits at (0, 0, z) facing the eye.
#include "platform/pipeline_support.hpp"
#include <kelpa/platform/utility/d3dx_math.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace kelpa;
using namespace kelpa::testing;

namespace {

constexpr float kDeg = float(M_PI / 180);

// The direction is the way the light travels. The test triangle's normal is (0, 0, -1), so a light
// along +z meets it head on and one along -z comes from behind.
d3d::Light directional(d3d::Vector3 dir, float diffuse) {
    d3d::Light l;
    l.Type = d3d::LIGHT_DIRECTIONAL;
    l.Direction = dir;
    l.Diffuse = {diffuse, diffuse, diffuse, 1};
    return l;
}

// The light's strength at distance d is divided by a0 + a1 * d + a2 * d * d, and beyond the range
// it gives nothing.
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
    // The lit vertex is at z = 0.5, two units in front of the light along the axis. Moving the
    // light sideways by 2 * tan(angle) puts the vertex at exactly that angle: about 0.73 for 20
    // degrees.
    l.Position = {-2 * std::tan(offAxisDeg * kDeg), 0, -1.5f};
    l.Direction = {0, 0, 1};
    l.Range = 100;
    l.Diffuse = {1, 1, 1, 1};
    l.Attenuation0 = 1;
    l.Falloff = falloff;
    // Both angles span the whole cone, so the vertex leaves the inner cone at 10 degrees off the
    // axis and the outer one at 30.
    l.Theta = 20 * kDeg;
    l.Phi = 60 * kDeg;
    return l;
}

// Holds a device set up for lighting with flat shading, and draws a test triangle to read back the
// lit colour. It does not depend on the test framework's own fixture class, so the table tests can
// create a new one for each case.
struct LightRig : PipelineFixture {
    LightRig() {
        dev->SetRenderState(d3d::RS_LIGHTING, 1);
        dev->SetRenderState(d3d::RS_SHADEMODE, d3d::SHADE_FLAT);
    }
    void light(uint32_t index, const d3d::Light& l) {
        dev->SetLight(index, l);
        dev->LightEnable(index, 1);
    }
    // The vertices' own colour, and whether the draw says they carry one.
    Color vertexColor = 0xFFFFFFFF;
    bool vertexColors = false;
    // Clears the target, draws the triangle and returns a pixel inside it. Under flat shading that
    // pixel has the colour computed at v[0]; the other two vertices merely give the triangle its
    // area. The light positions above assume the default z.
    uint32_t litColour(float z = 0.5f) {
        clear(0);
        std::vector<d3d::MeshVertex> v(3);
        v[0].position = {0, 0, z};
        v[1].position = {0.5f, 0, z};
        v[2].position = {0, -0.5f, z};
        for (auto& x : v) {
            x.normal = {0, 0, -1};
            x.diffuse = vertexColor;
        }
        const uint32_t idx[3] = {0, 1, 2};
        // The last argument says whether the diffuse colours in the vertices count. Without it
        // they are ignored, even though they are filled in.
        dev->drawTriangles(v.data(), 3, idx, 1, vertexColors);
        return rgb(36, 36);
    }
};

// Joins the rig to the test framework, for tests that change one device step by step.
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
             // 0.4 * 255 = 102, which is 0x66. The next case reaches the same value as 0.8 * cos
             // 60°.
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
             // Ambient is multiplied channel by channel: 0x33 is 51, and 51 * 0.6 = 30.6 rounds to
             // 31, or 0x1F. No light is enabled, so nothing else contributes.
             t.dev->SetMaterial(m);
             t.dev->SetRenderState(d3d::RS_AMBIENT, 0x00333333);
         },
         0x331F00},
        {"a light's ambient needs no facing",
         [](LightRig& t) {
             d3d::Material m;
             m.Ambient = {1, 1, 1, 1};
             t.dev->SetMaterial(m);
             // The light comes from behind and has no diffuse part, so the 0.2 * 255 = 51, or
             // 0x33, can come from its ambient part alone.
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
             // The light sits at z = -1.5 and the vertex at 0.5, so d = 2 and a quarter of the
             // light arrives: 63.75 rounds to 0x40. The next case gets the same quarter from 1 /
             // (1 + 1.5 * 2).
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
             // The range of 1.9 falls just short of the distance of 2. The attenuation is a
             // constant 1, so nothing but the range can darken the vertex.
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
             // The cosines give (0.9397 - 0.8660) / (0.9848 - 0.8660) = 0.620. Times the facing
             // factor 0.9397 this is 0.583, or 149, which is 0x95.
             t.light(0, spot(20, 1));
         },
         0x959595}, // (cos20 − cos30)/(cos10 − cos30) · cos20
        {"spot, between the cones, falloff 2",
         [](LightRig& t) {
             t.dev->SetMaterial(diffuseMaterial(1));
             // The falloff is an exponent on the cone factor alone, not on the facing factor:
             // 0.620 squared times 0.9397 is 0.361, or 92, which is 0x5C.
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
             // Index 3 leaves a gap after 0, so the device has to cope with light numbers that do
             // not follow one another. The sum of 1.6 must stop at white instead of wrapping.
             t.light(3, directional({0, 0, 1}, 0.8f));
         },
         0xFFFFFF},
        {"a disabled light counts for nothing",
         [](LightRig& t) {
             t.dev->SetMaterial(diffuseMaterial(1));
             t.light(0, directional({0, 0, 1}, 0.4f));
             t.light(1, directional({0, 0, 1}, 0.4f));
             // The light stays defined but no longer takes part. If it did, the sum would be 0.8
             // and the result 0xCC instead of 0x66.
             t.dev->LightEnable(1, 0);
         },
         0x666666},
    };
    for (const Case& c : cases) {
        // A new rig for each case keeps lights and render states from carrying over to the next
        // one.
        LightRig t;
        c.setUp(t);
        const uint32_t got = t.litColour();
        for (int s = 0; s < 24; s += 8)
            EXPECT_NEAR(int((got >> s) & 0xFF), int((c.expected >> s) & 0xFF), 1) << c.name;
    }
}

TEST_F(LightTest, MaterialSourcesReadTheVertexColourWhereTheyNameColourOne) {
    // Vertices of colour C0 80 40 under a white light head-on.
    using d3d::RS_AMBIENTMATERIALSOURCE, d3d::RS_DIFFUSEMATERIALSOURCE,
        d3d::RS_EMISSIVEMATERIALSOURCE, d3d::RS_SPECULARMATERIALSOURCE, d3d::MCS_COLOR1,
        d3d::MCS_COLOR2, d3d::MCS_MATERIAL;
    // Builds a set-up step that chooses the diffuse source and, unless `other` is 0, the source of
    // one further material colour.
    const auto source = [](uint32_t diffuse, uint32_t other, uint32_t otherSource) {
        return [=](LightRig& t) {
            t.dev->SetRenderState(RS_DIFFUSEMATERIALSOURCE, diffuse);
            if (other != 0) t.dev->SetRenderState(other, otherSource);
        };
    };
    struct Case {
        const char* name;
        std::function<void(LightRig&)> setUp;
        bool vertexColors;
        uint32_t expected;
    } cases[] = {
        {"by default the diffuse colour is colour 1", [](LightRig&) {}, true, 0xC08040},
        {"vertices without colours of their own keep the material", [](LightRig&) {}, false,
         0xFFFFFF},
        {"COLORVERTEX off: the material",
         [](LightRig& t) { t.dev->SetRenderState(d3d::RS_COLORVERTEX, 0); }, true, 0xFFFFFF},
        {"diffuse from the material", source(MCS_MATERIAL, 0, 0), true, 0xFFFFFF},
        {"colour 2, which the vertices lack, falls back to the material", source(MCS_COLOR2, 0, 0),
         true, 0xFFFFFF},
        {"ambient from colour 1, times the global ambient",
         [&](LightRig& t) {
             d3d::Material m;
             m.Ambient = {1, 1, 1, 1};
             // The new material replaces the white diffuse one set by the loop, so the ambient
             // term is left by itself. Each channel is multiplied by 0x80 / 255: C0 gives 60, 80
             // gives 40 and 40 gives 20.
             t.dev->SetMaterial(m);
             t.dev->SetRenderState(d3d::RS_AMBIENT, 0x808080);
             source(MCS_MATERIAL, RS_AMBIENTMATERIALSOURCE, MCS_COLOR1)(t);
         },
         true, 0x604020},
        {"emissive from colour 1",
         [&](LightRig& t) {
             t.dev->SetMaterial({});
             source(MCS_MATERIAL, RS_EMISSIVEMATERIALSOURCE, MCS_COLOR1)(t);
         },
         true, 0xC08040},
        {"specular from colour 1",
         [&](LightRig& t) {
             d3d::Material m;
             // The light, the normal and the eye are in line, so the highlight's cosine is 1 and
             // stays 1 at any power. The result is the specular colour itself.
             m.Power = 4;
             t.dev->SetMaterial(m);
             t.dev->SetRenderState(d3d::RS_SPECULARENABLE, 1);
             source(MCS_MATERIAL, RS_SPECULARMATERIALSOURCE, MCS_COLOR1)(t);
         },
         true, 0xC08040},
        {"specular from colour 2 by default: the material",
         [&](LightRig& t) {
             d3d::Material m;
             // The vertices have no second colour, so the material's 0.5 is used: 127.5 rounds to
             // 0x80.
             m.Specular = {0.5f, 0.5f, 0.5f, 1};
             m.Power = 4;
             t.dev->SetMaterial(m);
             t.dev->SetRenderState(d3d::RS_SPECULARENABLE, 1);
             source(MCS_MATERIAL, 0, 0)(t);
         },
         true, 0x808080},
        {"the diffuse colour's alpha comes along",
         [](LightRig& t) {
             // Alpha shows up through blending: the lit colour is mixed over the black target at
             // 0x80 / 255, which halves C0 80 40 to 60 40 20. With the material's alpha of 1 the
             // colour would arrive in full.
             t.vertexColor = 0x80C08040;
             t.dev->SetTextureStageState(0, d3d::TSS_ALPHAARG1, d3d::TA_DIFFUSE);
             t.dev->SetRenderState(d3d::RS_ALPHABLENDENABLE, 1);
             t.dev->SetRenderState(d3d::RS_SRCBLEND, d3d::BLEND_SRCALPHA);
             t.dev->SetRenderState(d3d::RS_DESTBLEND, d3d::BLEND_INVSRCALPHA);
         },
         true, 0x604020},
    };
    for (const Case& c : cases) {
        LightRig t;
        t.dev->SetMaterial(diffuseMaterial(1));
        d3d::Light l = directional({0, 0, 1}, 1);
        // Stays without effect in the cases that leave specular lighting off, so the light can be
        // shared by the whole table.
        l.Specular = {1, 1, 1, 1};
        t.light(0, l);
        t.vertexColor = 0xFFC08040;
        t.vertexColors = c.vertexColors;
        // Runs after the defaults above, so that a case can replace the material or the vertex
        // colour.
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
    // With a diffuse strength of zero, whatever reaches the pixel must be the highlight.
    d3d::Light l = directional({0, 0, 1}, 0);
    l.Specular = {0.6f, 0.6f, 0.6f, 1};
    light(0, l);
    EXPECT_EQ(litColour(), 0u);
    dev->SetRenderState(d3d::RS_SPECULARENABLE, 1);
    EXPECT_NEAR(int(litColour() & 0xFF), 153, 1); // N·H = 1
    // At 60 degrees N·H = cos 30°, and (cos 30°)^4 = 0.5625.
    l.Direction = {std::sin(60 * kDeg), 0, std::cos(60 * kDeg)};
    // Full strength makes the expected value 0.5625 * 255 = 143.4. Measuring the angle from the
    // reflected ray instead of the half vector would use cos 60° and give about 16.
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
    // Normals go through the inverse of the scale, so z shrinks to one half and 0.8 * 0.5 * 255 =
    // 102. The triangle is placed at 0.25 because the scale doubles its depth back to the usual
    // 0.5.
    EXPECT_NEAR(int(litColour(0.25f) & 0xFF), 102, 1); // the normal comes out half as long
    dev->SetRenderState(d3d::RS_NORMALIZENORMALS, 1);
    // With unit length restored the full 0.8 * 255 = 204 returns, although the scale is still set.
    EXPECT_NEAR(int(litColour(0.25f) & 0xFF), 204, 1);
}

TEST_F(LightTest, LightsAndTheEyeFollowTheViewTransform) {
    // The eye turned a quarter turn about y: the triangle, rotated with it, faces it again,
    // and so does a light given in world space along the same way.
    dev->SetMaterial(diffuseMaterial(0.4f));
    const d3d::Matrix turn = d3d::matrixRotationY(float(M_PI / 2));
    dev->SetTransform(d3d::TS_WORLD, turn);
    // The view undoes the world's turn, so on the screen the triangle is where it was without
    // either.
    dev->SetTransform(d3d::TS_VIEW, d3d::matrixRotationY(float(-M_PI / 2)));
    float dir[4];
    d3d::transformCoord4({0, 0, 1}, turn, dir);
    // The direction is turned by the same matrix as the triangle, which keeps the light head on in
    // world space. If the view were applied to the surface but not to the light, the two would be
    // a quarter turn apart and the result would not be 0.4 * 255 = 102.
    light(0, directional({dir[0], dir[1], dir[2]}, 1));
    EXPECT_NEAR(int(litColour() & 0xFF), 102, 1);
}
