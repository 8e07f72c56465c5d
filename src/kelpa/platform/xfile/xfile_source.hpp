#pragma once
// Where the reader's bytes come from, a piece at a time: memory, a file, or a compressed file's
// blocks as they inflate. Nothing holds a whole file.
#include <kelpa/common/mesh_data.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace kelpa::d3d::xfile {

// The longest name, string or number read: far beyond any path or identifier, small beside the
// memory a load may take.
constexpr std::size_t kMaxTokenBytes = std::size_t{1} << 20;
// What the reader's buffer holds unless told otherwise.
constexpr std::size_t kDefaultBufferBytes = std::size_t{1} << 16;

class Source {
  public:
    virtual ~Source() = default;
    // Up to `n` bytes into `to`; 0 only at the end.
    virtual std::size_t read(uint8_t* to, std::size_t n) = 0;
};

class SpanSource final : public Source {
  public:
    explicit SpanSource(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    std::size_t read(uint8_t* to, std::size_t n) override {
        n = std::min(n, bytes_.size());
        if (n > 0) std::memcpy(to, bytes_.data(), n);
        bytes_ = bytes_.subspan(n);
        return n;
    }

  private:
    std::span<const uint8_t> bytes_;
};

// Reads until `n` bytes have come or the source ends; how many came.
inline std::size_t readFully(Source& source, uint8_t* to, std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
        const std::size_t got = source.read(to + done, n - done);
        if (got == 0) break;
        done += got;
    }
    return done;
}

// Reads a whole .x file of `size` bytes from `source`, a byte-order mark, the header and (for a
// compressed file) the declared size first, the rest through a buffer of `bufferBytes`.
MeshData parseFrom(Source& source, uint64_t size, std::size_t bufferBytes);

} // namespace kelpa::d3d::xfile
