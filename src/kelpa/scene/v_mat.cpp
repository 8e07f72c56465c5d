/*
 * Stores one surface material's four colours and its power as given, replacing the whole material
 * at each call, with no range check.
 */
#include <kelpa/scene/v_mat.hpp>

namespace kelpa {

void V_Mat::setMaterial(const d3d::ColorValue& dif, const d3d::ColorValue& amb,
                        const d3d::ColorValue& Spe, const d3d::ColorValue& emi, float pow) {
    material.Diffuse = dif;
    material.Ambient = amb;
    material.Specular = Spe;
    material.Emissive = emi;
    material.Power = pow;
}

} // namespace kelpa
