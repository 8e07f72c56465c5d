#pragma once
// Our own reader of DirectX .x mesh files, text ("txt ") and binary ("bin "), 32- and 64-bit
// floats. Frames and their transforms are folded into one mesh. Every count and index is
// checked against the data; a malformed file raises RuntimeError(hrInvalidData), never reads
// outside the buffer, never recurses without bound. The file is read through a buffer of
// bounded size, and compressed files ("tzip", "bzip") are inflated a block at a time as it is
// read, so that what a load costs beyond the mesh it makes is bounded whatever the file holds;
// a UTF-8 byte-order mark before the header is skipped.
#include <kelpa/common/export.hpp>
#include <kelpa/common/mesh_data.hpp>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace kelpa::d3d {

// What one file may make, so that what a mesh costs is bounded whatever its file claims: the
// largest is about what the largest texture costs to load.
inline constexpr uint32_t kMaxMeshTriangles = 1u << 21;
inline constexpr uint32_t kMaxMeshVertices = 1u << 22;
inline constexpr uint32_t kMaxMeshMaterials = 1u << 18;
// The largest file read, compressed files as uncompressed.
inline constexpr std::size_t kMaxXFileBytes = std::size_t{256} << 20;

KELPA_API MeshData parseXFile(std::span<const uint8_t> bytes);
KELPA_API MeshData loadXFile(const std::string& path); // parses the file as it is read

} // namespace kelpa::d3d
