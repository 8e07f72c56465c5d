// Matrix helpers: row vectors, left-handed, depth 0 to 1.
#include <kelpa/platform/utility/d3dx_math.hpp>

#include <gtest/gtest.h>

#include <cmath>

using namespace kelpa::d3d;

namespace {

// Checks the matrix builders, mainly by pushing known points through them and comparing the
// results with coordinates worked out by hand. A point goes through transformCoord4 into four
// floats and is divided by the fourth, so affine and perspective matrices share one path, and
// expectNear then allows for rounding. That fourth float must not be zero.
Vector3 apply(const Vector3& v, const Matrix& m) {
    float o[4];
    transformCoord4(v, m, o);
    return {o[0] / o[3], o[1] / o[3], o[2] / o[3]};
}

void expectNear(const Vector3& a, const Vector3& b, const char* what) {
    EXPECT_NEAR(a.x, b.x, 1e-5) << what;
    EXPECT_NEAR(a.y, b.y, 1e-5) << what;
    EXPECT_NEAR(a.z, b.z, 1e-5) << what;
}

} // namespace

TEST(PipelineMath, RotationsTurnClockwiseLookingDownTheAxis) {
    const float q = float(M_PI / 2);
    expectNear(apply({0, 1, 0}, matrixRotationX(q)), {0, 0, 1}, "x: y to z");
    expectNear(apply({0, 0, 1}, matrixRotationY(q)), {1, 0, 0}, "y: z to x");
    expectNear(apply({1, 0, 0}, matrixRotationZ(q)), {0, 1, 0}, "z: x to y");
}

TEST(PipelineMath, ProductAppliesTheLeftMatrixFirst) {
    // Scaling takes (1, 1, 1) to (2, 3, 4) and the move then gives (3, 3, 3); the other order
    // would give (4, 3, 0).
    const Matrix m = matrixMultiply(matrixScaling(2, 3, 4), matrixTranslation(1, 0, -1));
    expectNear(apply({1, 1, 1}, m), {3, 3, 3}, "scale then move");
    EXPECT_EQ(matrixMultiply(matrixIdentity(), m), m);
}

TEST(PipelineMath, LookAtPutsTheTargetAheadAndKeepsTheHandedness) {
    const Matrix v = matrixLookAtLH({10, 0, 0}, {0, 0, 0}, {0, 1, 0});
    expectNear(apply({0, 0, 0}, v), {0, 0, 10}, "target ahead");
    // Forward is (-1, 0, 0) and up cross forward is (0, 0, 1), so world +z becomes view +x.
    expectNear(apply({0, 0, 1}, v), {1, 0, 10}, "+z on the right when looking along -x");
    expectNear(apply({0, 2, 0}, v), {0, 2, 10}, "up stays up");
    // Zero vectors give a finite matrix rather than a division by zero.
    const Matrix z = matrixLookAtLH({}, {}, {});
    for (const auto& row : z.m)
        for (float f : row)
            EXPECT_TRUE(std::isfinite(f));
}

TEST(PipelineMath, PerspectiveMapsNearToZeroAndFarToOne) {
    const float fov = 1.0f, aspect = 0.75f;
    const Matrix p = matrixPerspectiveFovLH(fov, aspect, 1, 100);
    EXPECT_NEAR(apply({0, 0, 1}, p).z, 0, 1e-6);
    EXPECT_NEAR(apply({0, 0, 100}, p).z, 1, 1e-6);
    // Half the view's height at depth 1, so at depth 10 the top edge is y = 10 * t.
    const float t = std::tan(fov / 2);
    EXPECT_NEAR(apply({0, 10 * t, 10}, p).y, 1, 1e-5);          // the top of the view
    EXPECT_NEAR(apply({10 * t * aspect, 0, 10}, p).x, 1, 1e-5); // x scaled by 1/aspect
}
