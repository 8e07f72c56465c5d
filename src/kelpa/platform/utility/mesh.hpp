#pragma once
// A loaded mesh: the counterpart of the utility library's mesh object.
#include <kelpa/common/export.hpp>
#include <kelpa/common/mesh_data.hpp>
#include <kelpa/platform/device/device.hpp>

#include <memory>

namespace kelpa::d3d {

class KELPA_API Mesh {
  public:
    explicit Mesh(MeshData data);
    uint32_t GetNumVertices() const;
    uint32_t GetNumFaces() const;
    // Draws the faces whose attribute is `id`; an id without faces draws nothing.
    void DrawSubset(Device& device, uint32_t id) const;
    // The ids that hold faces, ascending: what drawing the whole mesh visits.
    uint32_t subsetCount() const { return static_cast<uint32_t>(ranges_.size()); }
    uint32_t subsetId(uint32_t i) const { return ranges_.at(i).id; }
    const MeshData& data() const { return data_; }

  private:
    MeshData data_;
    // Faces sorted by subset, so a subset's indices are one contiguous run.
    std::vector<uint32_t> sortedIndices_;
    struct Range {
        uint32_t id, first, count;
    };
    std::vector<Range> ranges_;
};
using MeshRef = std::shared_ptr<Mesh>;

} // namespace kelpa::d3d
