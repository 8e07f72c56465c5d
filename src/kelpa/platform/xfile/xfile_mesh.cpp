/*
 * Turns one mesh as read into vertices, triangle indices and subset ids at the end of a shared
 * MeshData, and applies matrices to vertices. The append runs in a fixed order: pair positions
 * with normals, check the vertex total, fill the vertices, then split faces into triangles.
 * Halfway through, the corner list changes meaning in place, from position indices to vertex
 * indices, and the triangle step relies on that. The matrix functions stand apart from it and
 * refuse results that do not fit a float.
 */
#include <kelpa/platform/xfile/xfile_mesh.hpp>

#include <kelpa/platform/xfile/xfile_error.hpp>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>

namespace kelpa::d3d::xfile {

namespace {

float storeFloat(double v) {
    // Written as a negated comparison so that NaN fails too, since it compares false with
    // everything. The check comes before the cast because converting a double beyond float's range
    // is undefined.
    if (!(std::fabs(v) <= FLT_MAX)) bad("transformed value out of range");
    return static_cast<float>(v);
}

uint32_t checkedAdd(uint32_t a, uint32_t b) {
    // Tested before adding, as the unsigned sum would wrap: 4294967290 + 10 would come out as 4,
    // but 10 exceeds the 5 still free and is refused.
    if (b > UINT32_MAX - a) bad("mesh too large");
    return a + b;
}

} // namespace

// Swapping with an empty temporary gives the memory back at once; clear() would keep the capacity.
template <class T> void release(std::vector<T>& v) {
    std::vector<T>().swap(v);
}

// Room for `more` elements, growing as push_back would, so that many small meshes appended one
// after another cost linear time.
template <class T> void reserveMore(std::vector<T>& v, std::size_t more) {
    // With size 90, capacity 100 and 20 more to come, this reserves 200, not 110.
    if (v.capacity() - v.size() < more) v.reserve(std::max(v.size() + more, 2 * v.capacity()));
}

void appendMesh(MeshData& out, RawMesh&& mesh, uint32_t subsetOffset, uint32_t maxVertices) {
    const auto nPositions = static_cast<uint32_t>(mesh.positions.size());
    const auto nCorners = static_cast<uint32_t>(mesh.corners.size());
    const uint32_t base = static_cast<uint32_t>(out.vertices.size());

    // With normals, each corner's (position, normal) pair picks its vertex: the position's
    // first pair, in sorted order, keeps the position's own vertex; other pairs become extra
    // vertices after the file's ones. Corners are visited in sorted order through a
    // permutation and overwritten with their vertex, so `corners` ends up as vertex indices.
    std::vector<uint32_t> firstNormal;
    struct Extra {
        uint32_t position, normal;
    };
    std::vector<Extra> extras;
    if (mesh.hasNormals) {
        std::vector<uint32_t> order(nCorners);
        for (uint32_t c = 0; c < nCorners; ++c)
            order[c] = c;
        // Position in the high half, normal in the low: sorting groups a position's corners
        // together, and equal pairs end up adjacent.
        const auto key = [&](uint32_t c) {
            return (uint64_t{mesh.corners[c]} << 32) | mesh.normalCorners[c];
        };
        std::sort(order.begin(), order.end(),
                  [&](uint32_t a, uint32_t b) { return key(a) < key(b); });
        firstNormal.assign(nPositions, UINT32_MAX);
        // No real key equals this start value, because a position index is below nPositions and so
        // never UINT32_MAX.
        uint64_t previous = UINT64_MAX;
        uint32_t vertex = 0;
        for (const uint32_t c : order) {
            const uint64_t k = key(c);
            const uint32_t p = mesh.corners[c], n = mesh.normalCorners[c];
            if (k != previous) {
                // UINT32_MAX marks a position without a pair so far. Of 10 positions, let position
                // 4 be used with normals 2, 2 and 7: the first two corners keep vertex 4, the
                // third gets vertex 10 and the extra {4, 7}.
                if (firstNormal[p] == UINT32_MAX) {
                    firstNormal[p] = n;
                    vertex = p;
                } else {
                    vertex = checkedAdd(nPositions, static_cast<uint32_t>(extras.size()));
                    // The min stops the subtraction from wrapping when `out` is already past the
                    // limit. Checking here, before the push, also bounds the memory extras can
                    // take.
                    if (vertex >= maxVertices - std::min(base, maxVertices))
                        bad("mesh too large: more than the " + std::to_string(maxVertices) +
                            " vertices a mesh may have");
                    extras.push_back({p, n});
                }
                previous = k;
            }
            // Safe to overwrite during the walk: the sort is done, and each corner occurs once in
            // `order`, so its key has already been read.
            mesh.corners[c] = vertex;
        }
        release(order);
        release(mesh.normalCorners);
    }
    const uint32_t nVertices = checkedAdd(nPositions, static_cast<uint32_t>(extras.size()));
    if (checkedAdd(base, nVertices) > maxVertices)
        bad("mesh too large: more than the " + std::to_string(maxVertices) +
            " vertices a mesh may have");

    out.vertices.resize(std::size_t{base} + nVertices);
    // Taken after the resize, which may move the storage.
    MeshVertex* v = out.vertices.data() + base;
    for (uint32_t p = 0; p < nPositions; ++p) {
        v[p].position = mesh.positions[p];
        if (!mesh.uvs.empty()) {
            v[p].u = mesh.uvs[2 * std::size_t{p}];
            v[p].v = mesh.uvs[2 * std::size_t{p} + 1];
        }
        if (!mesh.colors.empty()) v[p].diffuse = mesh.colors[p];
        // A position that no corner uses has no normal to take and keeps the default one.
        if (!firstNormal.empty() && firstNormal[p] != UINT32_MAX)
            v[p].normal = mesh.normals[firstNormal[p]];
    }
    // Each extra copies its position's finished vertex, with uv and colour, and changes only the
    // normal, so this must follow the loop above.
    for (std::size_t e = 0; e < extras.size(); ++e) {
        MeshVertex& dst = v[nPositions + e];
        dst = v[extras[e].position];
        dst.normal = mesh.normals[extras[e].normal];
    }
    if (!mesh.colors.empty()) out.hasVertexColors = true;
    // Freed before the index lists grow, which keeps the peak memory down.
    release(extras);
    release(firstNormal);
    release(mesh.positions);
    release(mesh.normals);
    release(mesh.uvs);
    release(mesh.colors);

    const uint32_t nFaces = mesh.faceCount();
    std::size_t triangles = 0;
    // A face of k corners gives k - 2 triangles, so 5 corners give 3. Below two corners the
    // unsigned subtraction would wrap.
    for (uint32_t f = 0; f < nFaces; ++f)
        triangles += mesh.faceStart[f + 1] - mesh.faceStart[f] - 2;
    reserveMore(out.indices, 3 * triangles);
    reserveMore(out.attributes, triangles);
    for (uint32_t f = 0; f < nFaces; ++f) {
        const uint32_t first = mesh.faceStart[f];
        const uint32_t end = mesh.faceStart[f + 1];
        const uint32_t subset =
            mesh.faceMaterial.empty() ? 0 : checkedAdd(subsetOffset, mesh.faceMaterial[f]);
        const uint32_t a = base + mesh.corners[first];
        // A fan around the first corner: corners 0 to 3 give (0, 1, 2) and (0, 2, 3), which keeps
        // the face's winding.
        for (uint32_t c = first + 1; c + 1 < end; ++c) {
            out.indices.push_back(a);
            out.indices.push_back(base + mesh.corners[c]);
            out.indices.push_back(base + mesh.corners[c + 1]);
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
        const double p[3] = {v.position.x, v.position.y, v.position.z};
        double q[3];
        // Row vector times matrix, with the translation in row 3. Doubles hold products of floats
        // without overflow, so the range is judged only on the final sum.
        for (int j = 0; j < 3; ++j)
            q[j] = p[0] * m[0][j] + p[1] * m[1][j] + p[2] * m[2][j] + m[3][j];
        v.position = {storeFloat(q[0]), storeFloat(q[1]), storeFloat(q[2])};

        const double n[3] = {v.normal.x, v.normal.y, v.normal.z};
        double t[3];
        for (int j = 0; j < 3; ++j)
            t[j] = sign * (n[0] * cof[0][j] + n[1] * cof[1][j] + n[2] * cof[2][j]);
        const double len = std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]);
        // A length of zero or one that is not finite leaves no usable direction, so the normal
        // becomes zero instead of failing the load as a position would.
        if (len > 0 && std::isfinite(len))
            v.normal = {static_cast<float>(t[0] / len), static_cast<float>(t[1] / len),
                        static_cast<float>(t[2] / len)};
        else
            v.normal = {};
    }
}

} // namespace kelpa::d3d::xfile
