/*
 * Builds 4x4 identity matrices and matrix products, returned by value.
 */
#include "common/geometry.hpp"

namespace kelpa::d3d {

Matrix matrixIdentity() {
    Matrix m;
    for (int i = 0; i < 4; ++i)
        m.m[i][i] = 1;
    return m;
}

// Rows of a meet columns of b, so a row vector goes through a first, then b.
Matrix matrixMultiply(const Matrix& a, const Matrix& b) {
    Matrix r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] +
                        a.m[i][3] * b.m[3][j];
    return r;
}

} // namespace kelpa::d3d
