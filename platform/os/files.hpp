#pragma once
// Whole files read into memory, for the loaders.
#include <cstdint>
#include <string>
#include <vector>

namespace kelpa::platform {

// Reads a regular file whole; raises a platform error for anything else, or for a file larger
// than `limit` bytes.
std::vector<uint8_t> readFileBytes(const std::string& path, uint64_t limit);

} // namespace kelpa::platform
