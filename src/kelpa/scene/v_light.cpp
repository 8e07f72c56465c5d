/*
 * Fills in a light description as one of three kinds: directional, point or spot. Each setter
 * writes the type and the geometry that kind uses, then hands colours and attenuation to one
 * shared helper. All write to the same stored light, so the latest call decides its type, while
 * fields it does not write keep their earlier values.
 */
#include <kelpa/scene/v_light.hpp>

#include <kelpa/graphics/vmodule.hpp>

namespace kelpa {

namespace {
void setColoursAndAttenuation(d3d::Light& l, const d3d::ColorValue& dif, const d3d::ColorValue& amb,
                              const d3d::ColorValue& Spe, float Att0, float Att1, float Att2) {
    l.Diffuse = dif;
    l.Ambient = amb;
    l.Specular = Spe;
    l.Attenuation0 = Att0;
    l.Attenuation1 = Att1;
    l.Attenuation2 = Att2;
}
} // namespace

void V_Light::setDirectionalLight(const d3d::Vector3& Dir, const d3d::ColorValue& dif,
                                  const d3d::ColorValue& amb, const d3d::ColorValue& Spe,
                                  float Att0, float Att1, float Att2) {
    // Position and range are not touched here; after a point light they still hold that light's
    // values.
    lightData.Type = d3d::LIGHT_DIRECTIONAL;
    lightData.Direction = Dir;
    setColoursAndAttenuation(lightData, dif, amb, Spe, Att0, Att1, Att2);
}

void V_Light::setPointLight(const d3d::Vector3& Pos, float Ran, const d3d::ColorValue& dif,
                            const d3d::ColorValue& amb, const d3d::ColorValue& Spe, float Att0,
                            float Att1, float Att2) {
    lightData.Type = d3d::LIGHT_POINT;
    lightData.Position = Pos;
    lightData.Range = Ran;
    setColoursAndAttenuation(lightData, dif, amb, Spe, Att0, Att1, Att2);
}

void V_Light::setSpotLight(const d3d::Vector3& Pos, const d3d::Vector3& Dir, float Ran,
                           const d3d::ColorValue& dif, const d3d::ColorValue& amb,
                           const d3d::ColorValue& Spe, float Fal, float degPh, float degTh,
                           float Att0, float Att1, float Att2) {
    lightData.Type = d3d::LIGHT_SPOT;
    lightData.Position = Pos;
    lightData.Direction = Dir;
    lightData.Range = Ran;
    lightData.Falloff = Fal;
    // Both cone angles come in degrees and are stored in radians, so 90 becomes about 1.571.
    lightData.Phi = degToRad(degPh);
    lightData.Theta = degToRad(degTh);
    setColoursAndAttenuation(lightData, dif, amb, Spe, Att0, Att1, Att2);
}

} // namespace kelpa
