#pragma once
// Matrix helpers in the utility library's conventions: row vectors (v' = v * M),
// left-handed, depth 0 to 1 after projection.
#include <kelpa/common/geometry.hpp>

namespace kelpa::d3d {

Matrix matrixScaling(float sx, float sy, float sz);
Matrix matrixTranslation(float x, float y, float z);
Matrix matrixRotationX(float angle);
Matrix matrixRotationY(float angle);
Matrix matrixRotationZ(float angle);
Matrix matrixLookAtLH(const Vector3& eye, const Vector3& at, const Vector3& up);
Matrix matrixPerspectiveFovLH(float fovy, float aspect, float zn, float zf);

// (x, y, z, 1) * M, without the division by w.
void transformCoord4(const Vector3& v, const Matrix& m, float out[4]);

} // namespace kelpa::d3d
