/*
 * Folds meshes with separate position and normal indices into single-index triangle lists, and
 * moves finished vertices by a matrix. appendMesh adds one RawMesh behind whatever the output
 * already holds, giving a position an extra vertex for each further normal it is used with. It
 * trusts the index ranges and matching array sizes that the caller has established. Values that
 * leave the range of a float, or counts beyond 32 bits, end in bad.
 */
#include "platform/xfile/xfile_mesh.hpp"

#include "common/errors.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace kelpa::d3d::xfile {

namespace {

[[noreturn]] void bad(const char* what) {
    raisePlatform(hrInvalidData, std::string(".x: ") + what);
}

float storeFloat(double v) {
    // The negation makes NaN fail as well as values beyond a float.
    if (!(std::fabs(v) <= FLT_MAX)) bad("transformed value out of range");
    return static_cast<float>(v);
}

uint32_t checkedAdd(uint32_t a, uint32_t b) {
    if (b > UINT32_MAX - a) bad("mesh too large");
    return a + b;
}

} // namespace

void appendMesh(MeshData& out, const RawMesh& mesh, uint32_t subsetOffset) {
    const auto nPositions = static_cast<uint32_t>(mesh.positions.size());
    const auto nCorners = static_cast<uint32_t>(mesh.corners.size());
    const uint32_t base = static_cast<uint32_t>(out.vertices.size());

    // Distinct (position, normal) pairs, sorted; the first pair of a position keeps the
    // position's own vertex, the others become extra vertices after the file's ones.
    std::vector<uint64_t> pairs;
    std::vector<uint32_t> pairVertex;
    uint32_t extra = 0;
    if (mesh.hasNormals) {
        pairs.resize(nCorners);
        // Position in the high half and normal in the low half, so sorting brings the pairs of one
        // position together.
        for (uint32_t c = 0; c < nCorners; ++c)
            pairs[c] = (uint64_t{mesh.corners[c]} << 32) | mesh.normalCorners[c];
        std::sort(pairs.begin(), pairs.end());
        pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
        pairVertex.resize(pairs.size());
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            const auto p = static_cast<uint32_t>(pairs[i] >> 32);
            const bool first = i == 0 || static_cast<uint32_t>(pairs[i - 1] >> 32) != p;
            // With 4 positions and the pairs (0,0), (0,2), (1,1), the vertices are 0, 4 and 1.
            pairVertex[i] = first ? p : nPositions + extra++;
        }
    }
    const uint32_t nVertices = checkedAdd(nPositions, extra);
    // Called for its check alone: the indices below add base without testing again.
    checkedAdd(base, nVertices);

    out.vertices.resize(std::size_t{base} + nVertices);
    MeshVertex* v = out.vertices.data() + base;
    for (uint32_t p = 0; p < nPositions; ++p) {
        v[p].position = mesh.positions[p];
        if (!mesh.uvs.empty()) {
            v[p].u = mesh.uvs[2 * std::size_t{p}];
            v[p].v = mesh.uvs[2 * std::size_t{p} + 1];
        }
        if (!mesh.colors.empty()) v[p].diffuse = mesh.colors[p];
    }
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        const auto p = static_cast<uint32_t>(pairs[i] >> 32);
        const auto n = static_cast<uint32_t>(pairs[i] & 0xFFFFFFFFu);
        MeshVertex& dst = v[pairVertex[i]];
        // An extra vertex copies position, texture coordinates and colour from the position's own
        // vertex, so the loop above must have filled those first. The normal copied along is
        // overwritten next.
        if (pairVertex[i] != p) dst = v[p];
        dst.normal = mesh.normals[n];
    }

    auto vertexOf = [&](uint32_t c) -> uint32_t {
        if (!mesh.hasNormals) return base + mesh.corners[c];
        const uint64_t key = (uint64_t{mesh.corners[c]} << 32) | mesh.normalCorners[c];
        // The search always hits, because pairs was built from these same corners.
        const auto it = std::lower_bound(pairs.begin(), pairs.end(), key);
        return base + pairVertex[static_cast<std::size_t>(it - pairs.begin())];
    };

    const uint32_t nFaces = mesh.faceCount();
    std::size_t triangles = 0;
    // A face of n corners yields n - 2 triangles.
    for (uint32_t f = 0; f < nFaces; ++f)
        triangles += mesh.faceStart[f + 1] - mesh.faceStart[f] - 2;
    out.indices.reserve(out.indices.size() + 3 * triangles);
    out.attributes.reserve(out.attributes.size() + triangles);
    for (uint32_t f = 0; f < nFaces; ++f) {
        const uint32_t first = mesh.faceStart[f];
        const uint32_t end = mesh.faceStart[f + 1];
        // Without a material list the faces go to subset 0 of the whole output, and the offset is
        // not applied.
        const uint32_t subset =
            mesh.faceMaterial.empty() ? 0 : checkedAdd(subsetOffset, mesh.faceMaterial[f]);
        const uint32_t a = vertexOf(first);
        // Fans out from the first corner, keeping the winding: a quad 0, 1, 2, 3 becomes 0, 1, 2
        // and 0, 2, 3.
        for (uint32_t c = first + 1; c + 1 < end; ++c) {
            out.indices.push_back(a);
            out.indices.push_back(vertexOf(c));
            out.indices.push_back(vertexOf(c + 1));
            out.attributes.push_back(subset);
        }
    }
}

Matrix multiply(const Matrix& a, const Matrix& b) {
    const Matrix r = matrixMultiply(a, b);
    for (const auto& row : r.m)
        for (float f : row)
            if (!std::isfinite(f)) bad("transformed value out of range");
    return r;
}

void transformVertices(std::span<MeshVertex> vertices, const Matrix& world) {
    const auto& m = world.m;
    // The cofactors alone, renormalised below, so that a singular matrix still gives normals;
    // the determinant's sign keeps mirrored normals pointing outward.
    const NormalMatrix nm = normalMatrix(world);
    const auto& cof = nm.cofactor;
    const double sign = nm.det < 0 ? -1.0 : 1.0;

    for (MeshVertex& v : vertices) {
        // Worked in double, so the range is judged on the finished sum when storeFloat narrows it.
        const double p[3] = {v.position.x, v.position.y, v.position.z};
        double q[3];
        for (int j = 0; j < 3; ++j)
            q[j] = p[0] * m[0][j] + p[1] * m[1][j] + p[2] * m[2][j] + m[3][j];
        v.position = {storeFloat(q[0]), storeFloat(q[1]), storeFloat(q[2])};

        const double n[3] = {v.normal.x, v.normal.y, v.normal.z};
        double t[3];
        for (int j = 0; j < 3; ++j)
            t[j] = sign * (n[0] * cof[0][j] + n[1] * cof[1][j] + n[2] * cof[2][j]);
        const double len = std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]);
        // A normal of length zero has no direction to keep; it becomes the zero vector instead of
        // a division by zero.
        if (len > 0 && std::isfinite(len))
            v.normal = {static_cast<float>(t[0] / len), static_cast<float>(t[1] / len),
                        static_cast<float>(t[2] / len)};
        else
            v.normal = {};
    }
}

} // namespace kelpa::d3d::xfile
