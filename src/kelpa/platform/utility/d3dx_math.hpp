#pragma once
// Matrix helpers in the utility library's conventions: row vectors (v' = v * M),
// left-handed, depth 0 to 1 after projection.
#include <kelpa/common/export.hpp>
#include <kelpa/common/geometry.hpp>

namespace kelpa::d3d {

KELPA_API Matrix matrixScaling(float sx, float sy, float sz);
KELPA_API Matrix matrixTranslation(float x, float y, float z);
KELPA_API Matrix matrixRotationX(float angle);
KELPA_API Matrix matrixRotationY(float angle);
KELPA_API Matrix matrixRotationZ(float angle);
KELPA_API Matrix matrixLookAtLH(const Vector3& eye, const Vector3& at, const Vector3& up);
KELPA_API Matrix matrixPerspectiveFovLH(float fovy, float aspect, float zn, float zf);

// (x, y, z, 1) * M, without the division by w.
KELPA_API void transformCoord4(const Vector3& v, const Matrix& m, float out[4]);

} // namespace kelpa::d3d
