#pragma once
// One fixed-function light and its switch. It never talks to the device: drawLight reads it.
#include <kelpa/common/export.hpp>
#include <kelpa/common/numeric.hpp>
#include <kelpa/platform/device/d3d_types.hpp>

namespace kelpa {

class KELPA_API V_Light {
  public:
    Flag getSwitch() const { return lightSwitch; }
    d3d::Light getLight() const { return lightData; }
    // Each set operation writes its type and its own fields; the others keep earlier values.
    void setDirectionalLight(const d3d::Vector3& Dir, const d3d::ColorValue& dif,
                             const d3d::ColorValue& amb, const d3d::ColorValue& Spe, float Att0,
                             float Att1, float Att2);
    void setPointLight(const d3d::Vector3& Pos, float Ran, const d3d::ColorValue& dif,
                       const d3d::ColorValue& amb, const d3d::ColorValue& Spe, float Att0,
                       float Att1, float Att2);
    // The cone angles are full angles in degrees, outer (degPh) before inner (degTh).
    void setSpotLight(const d3d::Vector3& Pos, const d3d::Vector3& Dir, float Ran,
                      const d3d::ColorValue& dif, const d3d::ColorValue& amb,
                      const d3d::ColorValue& Spe, float Fal, float degPh, float degTh, float Att0,
                      float Att1, float Att2);
    void setSwitch(Flag switchOn) { lightSwitch = switchOn; }

  private:
    Flag lightSwitch = vbFalse;
    d3d::Light lightData;
};

} // namespace kelpa
