#pragma once
// A camera: where it stands, what it looks at, and its projection. SetCamera hands the view
// and projection transforms to the device of the graphics core it is given.
#include <kelpa/common/export.hpp>
#include <kelpa/common/numeric.hpp>
#include <kelpa/platform/device/d3d_types.hpp>

namespace kelpa {

class Tarn;

class KELPA_API V_Std {
  public:
    d3d::Vector3 getPosition() const { return eyePos; }
    // `Dir` is the point looked at, not a direction; FOVang is in radians.
    void setVision(const d3d::Vector3& Pos, const d3d::Vector3& Dir, const d3d::Vector3& zen,
                   float FOVang, i16 W, i16 H, float zN, float zF);
    // The aspect handed to the projection is height over width; a zero width fails with a
    // division by zero after the view transform is set.
    void SetCamera(Tarn& refTarn) const;

  private:
    d3d::Vector3 eyePos, lookAt, upVector;
    float fovY = 0, viewWidth = 0, viewHeight = 0, nearZ = 0, farZ = 0;
};

} // namespace kelpa
