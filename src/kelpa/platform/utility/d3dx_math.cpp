/*
 * Builds the scaling, translation, rotation, camera and projection matrices and applies them to
 * points. Points are row vectors multiplied from the left, so a translation sits in row 3 and a
 * product applies its left factor first. Angles are in radians, as std::sin and std::cos take
 * them.
 */
#include <kelpa/platform/utility/d3dx_math.hpp>

#include <cmath>

namespace kelpa::d3d {
namespace {

Vector3 sub(const Vector3& a, const Vector3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
float dot(const Vector3& a, const Vector3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
Vector3 cross(const Vector3& a, const Vector3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// A zero vector stays zero, so a camera made of zero vectors gives a finite matrix.
Vector3 normalize(const Vector3& v) {
    const float len = std::sqrt(dot(v, v));
    if (len == 0.0f) return {};
    return {v.x / len, v.y / len, v.z / len};
}

} // namespace

Matrix matrixScaling(float sx, float sy, float sz) {
    Matrix m;
    m.m[0][0] = sx;
    m.m[1][1] = sy;
    m.m[2][2] = sz;
    m.m[3][3] = 1;
    return m;
}

Matrix matrixTranslation(float x, float y, float z) {
    Matrix m = matrixIdentity();
    m.m[3][0] = x;
    m.m[3][1] = y;
    m.m[3][2] = z;
    return m;
}

// Left-handed: looking down the axis towards the origin, a positive angle turns clockwise.
Matrix matrixRotationX(float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    Matrix m = matrixIdentity();
    m.m[1][1] = c;
    m.m[1][2] = s;
    m.m[2][1] = -s;
    m.m[2][2] = c;
    return m;
}

Matrix matrixRotationY(float angle) {
    // At a quarter turn c = 0 and s = 1, so (0, 0, 1) lands on row 2, which is (1, 0, 0): +z turns
    // to +x.
    const float c = std::cos(angle), s = std::sin(angle);
    Matrix m = matrixIdentity();
    m.m[0][0] = c;
    m.m[0][2] = -s;
    m.m[2][0] = s;
    m.m[2][2] = c;
    return m;
}

Matrix matrixRotationZ(float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    Matrix m = matrixIdentity();
    m.m[0][0] = c;
    m.m[0][1] = s;
    m.m[1][0] = -s;
    m.m[1][1] = c;
    return m;
}

Matrix matrixLookAtLH(const Vector3& eye, const Vector3& at, const Vector3& up) {
    const Vector3 z = normalize(sub(at, eye));
    // With `up` parallel to the view direction the cross product is zero, and x and y both
    // collapse to zero vectors.
    const Vector3 x = normalize(cross(up, z));
    // z and x are perpendicular unit vectors here, so their product needs no normalizing.
    const Vector3 y = cross(z, x);
    // The axes fill the columns, and the last row moves the eye to the origin: from eye (0, 0, -5)
    // looking at the origin with y up, the origin gets depth 5.
    return Matrix{{{x.x, y.x, z.x, 0},
                   {x.y, y.y, z.y, 0},
                   {x.z, y.z, z.z, 0},
                   {-dot(x, eye), -dot(y, eye), -dot(z, eye), 1}}};
}

// Camera-space z from zn to zf maps to depth 0 to 1; w is camera-space z.
Matrix matrixPerspectiveFovLH(float fovy, float aspect, float zn, float zf) {
    const float yScale = 1.0f / std::tan(fovy / 2);
    const float xScale = yScale / aspect;
    Matrix m;
    m.m[0][0] = xScale;
    m.m[1][1] = yScale;
    // With zn = 1 and zf = 101 this is 1.01 and the offset below -1.01: z = 1 gives 0, and z = 101
    // gives 101, which becomes 1 once divided by w = 101.
    m.m[2][2] = zf / (zf - zn);
    m.m[2][3] = 1;
    m.m[3][2] = -zn * zf / (zf - zn);
    return m;
}

void transformCoord4(const Vector3& v, const Matrix& m, float out[4]) {
    // The point's w is taken as 1, which adds row 3 whole; out[3] is the resulting w, and the
    // division by it is left to the caller.
    for (int j = 0; j < 4; ++j)
        out[j] = v.x * m.m[0][j] + v.y * m.m[1][j] + v.z * m.m[2][j] + m.m[3][j];
}

} // namespace kelpa::d3d
