/*
 * Builds identity matrices, products and the cofactors that carry normals, working in double
 * precision so that rounding to float happens at most once per element.
 */
#include <kelpa/common/geometry.hpp>

#include <kelpa/common/numeric.hpp>

#include <cmath>

namespace kelpa::d3d {

Matrix matrixIdentity() {
    Matrix m;
    for (int i = 0; i < 4; ++i)
        m.m[i][i] = 1;
    return m;
}

Matrix matrixMultiply(const Matrix& a, const Matrix& b) {
    Matrix r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            double s = 0;
            for (int k = 0; k < 4; ++k)
                s += double{a.m[i][k]} * b.m[k][j];
            r.m[i][j] = kelpa::f32OrInfinity(s);
        }
    return r;
}

NormalMatrix normalMatrix(const Matrix& matrix) {
    const auto& m = matrix.m;
    NormalMatrix n;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            // Wrapping the indices gives each cofactor its sign without a separate factor: for i =
            // 0, j = 1 it is m[1][2] * m[2][0] - m[1][0] * m[2][2], the minor already negated.
            const int i1 = (i + 1) % 3, i2 = (i + 2) % 3, j1 = (j + 1) % 3, j2 = (j + 2) % 3;
            n.cofactor[i][j] = double{m[i1][j1]} * m[i2][j2] - double{m[i1][j2]} * m[i2][j1];
        }
    n.det = m[0][0] * n.cofactor[0][0] + m[0][1] * n.cofactor[0][1] + m[0][2] * n.cofactor[0][2];
    return n;
}

} // namespace kelpa::d3d
