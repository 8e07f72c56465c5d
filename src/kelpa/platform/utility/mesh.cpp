/*
 * Checks a mesh's indices once, then groups its faces by attribute so that a subset draws with one
 * device call. The constructor builds an index copy sorted by face attribute and an ascending list
 * of ranges over it. Drawing finds an id by binary search and hands over that run of triangles
 * with the whole vertex array.
 */
#include <kelpa/platform/utility/mesh.hpp>

#include <algorithm>
#include <numeric>

namespace kelpa::d3d {

Mesh::Mesh(MeshData data) : data_(std::move(data)) {
    const size_t faces = data_.attributes.size();
    if (data_.indices.size() != faces * 3)
        raisePlatform(hrInvalidData, "mesh faces and indices disagree");
    for (uint32_t index : data_.indices)
        if (index >= data_.vertices.size()) raisePlatform(hrInvalidData, "mesh index out of range");

    // Faces keep their order within a subset.
    std::vector<uint32_t> order(faces);
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        return data_.attributes[a] < data_.attributes[b];
    });
    sortedIndices_.reserve(faces * 3);
    for (uint32_t i = 0; i < faces; ++i) {
        const uint32_t f = order[i];
        const uint32_t id = data_.attributes[f];
        // Sorted ids change only at a subset's start: attributes 1, 0, 1 order the faces 1, 0, 2
        // and give ranges {0, 0, 1} and {1, 1, 2}.
        if (ranges_.empty() || ranges_.back().id != id) ranges_.push_back({id, i, 0});
        ++ranges_.back().count;
        sortedIndices_.insert(sortedIndices_.end(), data_.indices.begin() + 3 * f,
                              data_.indices.begin() + 3 * f + 3);
    }
}

uint32_t Mesh::GetNumVertices() const {
    return static_cast<uint32_t>(data_.vertices.size());
}

uint32_t Mesh::GetNumFaces() const {
    return data_.faceCount();
}

void Mesh::DrawSubset(Device& device, uint32_t id) const {
    const auto it = std::lower_bound(ranges_.begin(), ranges_.end(), id,
                                     [](const Range& r, uint32_t v) { return r.id < v; });
    if (it == ranges_.end() || it->id != id) return;
    // A range counts faces, so its start is tripled to reach the first index.
    device.drawTriangles(data_.vertices.data(), GetNumVertices(),
                         sortedIndices_.data() + size_t{it->first} * 3, it->count,
                         data_.hasVertexColors);
}

} // namespace kelpa::d3d
