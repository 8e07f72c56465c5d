#pragma once
// Our own reader of DirectX .x mesh files, text ("txt ") and binary ("bin "), 32- and 64-bit
// floats. Frames and their transforms are folded into one mesh. Every count and index is
// checked against the data; a malformed file raises RuntimeError(hrInvalidData), never reads
// outside the buffer, never recurses without bound.
#include <kelpa/common/export.hpp>
#include <kelpa/common/mesh_data.hpp>

#include <cstdint>
#include <span>
#include <string>

namespace kelpa::d3d {

KELPA_API MeshData parseXFile(std::span<const uint8_t> bytes);
KELPA_API MeshData loadXFile(const std::string& path); // reads the file, then parses it

} // namespace kelpa::d3d
