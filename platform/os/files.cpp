/*
 * Loads a file into a buffer sized from stat before the file is opened, and raises when fewer
 * bytes than that arrive.
 */
#include "platform/os/files.hpp"

#include "common/errors.hpp"

#include <cstdio>
#include <sys/stat.h>

namespace kelpa::platform {

std::vector<uint8_t> readFileBytes(const std::string& path, uint64_t limit) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) raisePlatform(hrFail, "cannot open " + path);
    if (!S_ISREG(st.st_mode)) raisePlatform(hrFail, "not a regular file: " + path);
    if (static_cast<uint64_t>(st.st_size) > limit)
        raisePlatform(hrInvalidData, "file too large: " + path);
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) raisePlatform(hrFail, "cannot open " + path);
    std::vector<uint8_t> bytes(static_cast<size_t>(st.st_size));
    // An empty file skips the read, and its count of 0 matches the size, so it gives an empty
    // vector rather than an error.
    const size_t n = bytes.empty() ? 0 : std::fread(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    if (n != bytes.size()) raisePlatform(hrFail, "cannot read " + path);
    return bytes;
}

} // namespace kelpa::platform
