#pragma once
// Plain geometric values shared by every layer: screen rectangles and 2D positions, 3D vectors,
// colour values and 4x4 matrices in the row-vector convention (v' = v * M).
#include <cstdint>
#include <kelpa/common/export.hpp>

namespace kelpa {

// Layout of a Win32 RECT.
struct Rect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
};
// Layout of a two-float vector.
struct Vec2 {
    float x = 0, y = 0;
    friend bool operator==(const Vec2&, const Vec2&) = default;
};

} // namespace kelpa

namespace kelpa::d3d {

struct Vector3 {
    float x = 0, y = 0, z = 0;
    friend bool operator==(const Vector3&, const Vector3&) = default;
};

struct ColorValue {
    float r = 0, g = 0, b = 0, a = 0;
    friend bool operator==(const ColorValue&, const ColorValue&) = default;
};

// Row-major; a row vector times the matrix: v' = v * M.
struct Matrix {
    float m[4][4] = {};
    friend bool operator==(const Matrix&, const Matrix&) = default;
};

KELPA_API Matrix matrixIdentity();
// a then b. Each element is summed in double precision and rounded once; an element beyond the
// float range comes out infinite.
KELPA_API Matrix matrixMultiply(const Matrix& a, const Matrix& b);

// What carries normals (row vectors) under the upper 3x3 part of m: its inverse transpose, as
// the cofactor matrix over the determinant. The cofactors are defined even when m is singular.
struct NormalMatrix {
    double cofactor[3][3];
    double det;
};
KELPA_API NormalMatrix normalMatrix(const Matrix& m);

} // namespace kelpa::d3d
