#pragma once
// The compressed .x encodings, "tzip" and "bzip": after the header, the size of the whole
// uncompressed file, then blocks of at most 32 KB of it, each its uncompressed and compressed
// sizes (16 bits each), "CK" and raw deflate data that may refer back into the block before.
#include <kelpa/platform/xfile/xfile_source.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace kelpa::d3d::xfile {

constexpr std::size_t kMszipMaxBlock = 32768; // what deflate's window can refer back to

// Whether a 16-byte header names a compressed encoding.
bool isCompressed(std::span<const uint8_t> header);

constexpr std::size_t kMszipHeader = 16; // the file's header, as uncompressed

// The body of a compressed file (what follows its header and declared size) inflated one block
// at a time, so that only the block being read and the one before it are held. `declared` is
// the whole uncompressed size, header included. Raises hrInvalidData for a block that is
// malformed, does not inflate to the size it declares or would pass the declared size, and for
// data that ends short of it.
class MszipSource final : public Source {
  public:
    MszipSource(Source& packed, uint64_t declared);
    ~MszipSource() override;
    MszipSource(const MszipSource&) = delete;
    MszipSource& operator=(const MszipSource&) = delete;
    std::size_t read(uint8_t* to, std::size_t n) override;

  private:
    bool nextBlock();

    struct Inflater;
    Source& packed_;
    uint64_t declared_, produced_ = 0;
    std::unique_ptr<Inflater> inflater_;
    std::vector<uint8_t> in_, block_, previous_;
    std::size_t at_ = 0; // read so far of block_
};

} // namespace kelpa::d3d::xfile
