#pragma once
// One fixed-function surface material. Meshes and queued translucent entries share it and
// read it afresh at each draw.
#include <kelpa/common/export.hpp>
#include <kelpa/platform/device/d3d_types.hpp>

namespace kelpa {

class KELPA_API V_Mat {
  public:
    // Replaces all five fields; leaving `pow` out sets Power to 0.
    void setMaterial(const d3d::ColorValue& dif, const d3d::ColorValue& amb,
                     const d3d::ColorValue& Spe, const d3d::ColorValue& emi, float pow = 0);
    d3d::Material getMaterial() const { return material; }

  private:
    d3d::Material material;
};

} // namespace kelpa
