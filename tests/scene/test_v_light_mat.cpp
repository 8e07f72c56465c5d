// Materials and lights: what they hold after each operation.
#include <kelpa/scene/v_light.hpp>
#include <kelpa/scene/v_mat.hpp>

#include <gtest/gtest.h>

using namespace kelpa;

TEST(V_MatTest, NewMaterialIsZeroAndEverySetReplacesAllFive) {
    V_Mat m;
    EXPECT_EQ(m.getMaterial(), d3d::Material{});
    // The four colours all differ, so a value stored in the wrong field would show.
    m.setMaterial({1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {0.5f, 0.5f, 0.5f, 0}, 8);
    const d3d::Material got = m.getMaterial();
    EXPECT_EQ(got.Diffuse, (d3d::ColorValue{1, 0, 0, 1}));
    EXPECT_EQ(got.Ambient, (d3d::ColorValue{0, 1, 0, 1}));
    EXPECT_EQ(got.Specular, (d3d::ColorValue{0, 0, 1, 1}));
    EXPECT_EQ(got.Emissive, (d3d::ColorValue{0.5f, 0.5f, 0.5f, 0}));
    EXPECT_EQ(got.Power, 8);
    m.setMaterial({}, {}, {}, {});
    EXPECT_EQ(m.getMaterial().Power, 0); // leaving the power out sets it to 0
}

TEST(V_LightTest, NewLightIsOffAndZero) {
    V_Light l;
    EXPECT_EQ(l.getSwitch(), vbFalse);
    EXPECT_EQ(l.getLight(), d3d::Light{});
    l.setSwitch(1); // any non-zero value is on, stored as given
    EXPECT_EQ(l.getSwitch(), 1);
}

TEST(V_LightTest, SpotAnglesAreConvertedAndAPointLightKeepsTheSpotFields) {
    V_Light l;
    l.setSpotLight({1, 2, 3}, {0, 0, 1}, 50, {1, 1, 1, 1}, {0.1f, 0.1f, 0.1f, 1}, {1, 0, 0, 1}, 2,
                   60, 30, 1, 0.5f, 0.25f);
    d3d::Light s = l.getLight();
    EXPECT_EQ(s.Type, uint32_t{d3d::LIGHT_SPOT});
    // 60° · π / 180 and 30° · π / 180: angles go in as degrees and are held in radians. The
    // comparison is exact, so a conversion that rounds differently in the last bit fails here.
    EXPECT_EQ(s.Phi, 1.04719758f);
    EXPECT_EQ(s.Theta, 0.52359879f);
    EXPECT_EQ(s.Falloff, 2);

    // A point light is given no direction, falloff or cone angles. Only the type and the fields
    // passed in change, and the rest stay as the spot light left them. `s` is a copy taken before
    // this call, so it still holds the old values to compare with.
    l.setPointLight({4, 5, 6}, 20, {0, 1, 0, 1}, {0, 0, 0, 1}, {0, 0, 1, 1}, 3, 2, 1);
    const d3d::Light p = l.getLight();
    EXPECT_EQ(p.Type, uint32_t{d3d::LIGHT_POINT});
    EXPECT_EQ(p.Position, (d3d::Vector3{4, 5, 6}));
    EXPECT_EQ(p.Range, 20);
    EXPECT_EQ(p.Diffuse, (d3d::ColorValue{0, 1, 0, 1}));
    EXPECT_EQ(p.Attenuation0, 3);
    EXPECT_EQ(p.Attenuation2, 1);
    EXPECT_EQ(p.Direction, s.Direction);
    EXPECT_EQ(p.Falloff, s.Falloff);
    EXPECT_EQ(p.Theta, s.Theta);
    EXPECT_EQ(p.Phi, s.Phi);
    EXPECT_EQ(l.getSwitch(), vbFalse); // set operations leave the switch alone

    // Here position and range are the fields not passed in, so they must still be those of the
    // point light, {4, 5, 6} and 20. Whoever reuses a light for another type carries such
    // leftovers along.
    l.setDirectionalLight({0, -1, 0}, {1, 1, 1, 1}, {}, {}, 7, 8, 9);
    const d3d::Light d = l.getLight();
    EXPECT_EQ(d.Type, uint32_t{d3d::LIGHT_DIRECTIONAL});
    EXPECT_EQ(d.Direction, (d3d::Vector3{0, -1, 0}));
    EXPECT_EQ(d.Position, p.Position);
    EXPECT_EQ(d.Range, p.Range);
    EXPECT_EQ(d.Attenuation0, 7); // stored, though a directional light does not use them
    EXPECT_EQ(d.Attenuation1, 8);
    EXPECT_EQ(d.Attenuation2, 9);
}
