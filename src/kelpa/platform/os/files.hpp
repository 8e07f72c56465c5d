#pragma once
// Files read for the loaders: whole into memory, or a piece at a time.
#include <cstddef>
#include <cstdint>
#include <kelpa/common/export.hpp>
#include <string>
#include <vector>

namespace kelpa::platform {

// A regular file opened for reading in order. Raises hrFail, with the path and the system's
// reason, when it cannot be opened or read or is not a regular file, and hrInvalidData when it is
// larger than `limit` bytes (before reading any of it).
class KELPA_API FileReader {
  public:
    FileReader(const std::string& path, uint64_t limit);
    ~FileReader();
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    uint64_t size() const { return size_; }
    // Up to `n` bytes into `to`; 0 only once the whole file has been read.
    std::size_t read(uint8_t* to, std::size_t n);

  private:
    std::string path_;
    int fd_ = -1;
    uint64_t size_ = 0, done_ = 0;
};

// Reads a regular file whole, failing as FileReader does.
KELPA_API std::vector<uint8_t> readFileBytes(const std::string& path, uint64_t limit);

} // namespace kelpa::platform
