#pragma once
// The compressed .x encodings, "tzip" and "bzip": after the header, the size of the whole
// uncompressed file, then blocks of at most 32 KB of it, each its uncompressed and compressed
// sizes (16 bits each), "CK" and raw deflate data that may refer back into the block before.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kelpa::d3d::xfile {

// Whether the header names a compressed encoding.
bool isCompressed(std::span<const uint8_t> bytes);

// The file as it would be uncompressed: the header with "txt " or "bin " in place of "tzip" or
// "bzip", then the inflated blocks. Raises hrInvalidData, before inflating anything, when the
// declared size exceeds `limit`, and for a block that is malformed, does not inflate to the
// size it declares or would pass the declared size.
std::vector<uint8_t> inflateMszip(std::span<const uint8_t> bytes, std::size_t limit);

} // namespace kelpa::d3d::xfile
