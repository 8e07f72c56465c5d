#pragma once
// Whole files read into memory, for the loaders.
#include <cstdint>
#include <kelpa/common/export.hpp>
#include <string>
#include <vector>

namespace kelpa::platform {

// Reads a regular file whole. Raises hrFail, with the path and the system's reason, when it
// cannot be opened or read or is not a regular file, and hrInvalidData when it is larger than
// `limit` bytes (before reading any of it).
KELPA_API std::vector<uint8_t> readFileBytes(const std::string& path, uint64_t limit);

} // namespace kelpa::platform
