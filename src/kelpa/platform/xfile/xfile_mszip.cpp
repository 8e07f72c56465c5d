/*
 * Serves a compressed .x body as a plain byte stream, inflating a block whenever the current one
 * has been read out. Two buffers trade places at each block, so the last output stays at hand as
 * the dictionary for the next. A running total of the bytes produced is held against the declared
 * size, both before a block is accepted and at the end of the data.
 */
#include <kelpa/platform/xfile/xfile_mszip.hpp>

#include <kelpa/platform/xfile/xfile_error.hpp>

#include <cstring>
#include <string>
#include <zlib.h>

namespace kelpa::d3d::xfile {

namespace {

constexpr std::size_t kFormatAt = 8;
constexpr std::size_t kBlockHead = 6; // uncompressed size, compressed size, "CK"

uint32_t le16(const uint8_t* p) {
    return p[0] | (p[1] << 8);
}

} // namespace

struct MszipSource::Inflater {
    z_stream z{};
    Inflater() {
        // Raw deflate: no zlib header, a 32 KB window.
        if (inflateInit2(&z, -MAX_WBITS) != Z_OK) raisePlatform(hrOutOfMemory, "zlib");
    }
    ~Inflater() { inflateEnd(&z); }
    // A copy would share zlib's internal state, and inflateEnd would then free it twice.
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;
};

bool isCompressed(std::span<const uint8_t> header) {
    if (header.size() < kMszipHeader) return false;
    const char* format = reinterpret_cast<const char*>(header.data()) + kFormatAt;
    return std::memcmp(format, "tzip", 4) == 0 || std::memcmp(format, "bzip", 4) == 0;
}

// The count starts at the header's 16 bytes because the declared size includes them: 40016
// declared means 40000 to inflate, for instance blocks of 32768 and 7232.
MszipSource::MszipSource(Source& packed, uint64_t declared)
    : packed_(packed), declared_(declared), produced_(kMszipHeader),
      inflater_(std::make_unique<Inflater>()) {
    block_.reserve(kMszipMaxBlock);
    previous_.reserve(kMszipMaxBlock);
}

MszipSource::~MszipSource() = default;

std::size_t MszipSource::read(uint8_t* to, std::size_t n) {
    // A call never crosses a block boundary, so it may return less than asked before the end;
    // readFully makes up the difference.
    if (at_ == block_.size() && !nextBlock()) return 0;
    n = std::min(n, block_.size() - at_);
    std::memcpy(to, block_.data() + at_, n);
    at_ += n;
    return n;
}

// Inflates the next block into block_, the one before kept as its dictionary; false at the end
// of the data, which must be where the declared size ends.
bool MszipSource::nextBlock() {
    uint8_t head[kBlockHead];
    const std::size_t got = readFully(packed_, head, kBlockHead);
    if (got == 0) {
        if (produced_ != declared_)
            bad("compressed file holds " + std::to_string(produced_) + " bytes where it declares " +
                std::to_string(declared_));
        return false;
    }
    if (got < kBlockHead) bad("compressed block header cut short");
    const std::size_t size = le16(head);
    const std::size_t packed = le16(head + 2);
    if (head[4] != 'C' || head[5] != 'K') bad("compressed block without its CK");
    // The packed size counts the two bytes of "CK", already read with the head, so only packed - 2
    // bytes follow.
    if (packed < 2) bad("compressed block cut short");
    if (size == 0 || size > kMszipMaxBlock) bad("compressed block of a size blocks do not have");
    if (size > declared_ - produced_) bad("compressed blocks past the declared size");
    in_.resize(packed - 2);
    if (readFully(packed_, in_.data(), in_.size()) < in_.size()) bad("compressed block cut short");

    // The block just read out becomes the dictionary, and the older buffer is reused for output.
    // On the first block previous_ is empty and no dictionary is set.
    block_.swap(previous_);
    block_.resize(size);
    z_stream& z = inflater_->z;
    // The reset forgets the earlier window, so the dictionary has to be set after it.
    if (inflateReset(&z) != Z_OK) bad("compressed block: inflate failed");
    if (!previous_.empty() &&
        inflateSetDictionary(&z, previous_.data(), static_cast<uInt>(previous_.size())) != Z_OK)
        bad("compressed block: inflate failed");
    z.next_in = in_.data();
    z.avail_in = static_cast<uInt>(in_.size());
    z.next_out = block_.data();
    z.avail_out = static_cast<uInt>(size);
    const int status = inflate(&z, Z_FINISH);
    if (status == Z_DATA_ERROR)
        bad(std::string("compressed block: ") + (z.msg ? z.msg : "corrupt data"));
    // Both are needed: the stream must reach its end and must fill the block exactly.
    if (status != Z_STREAM_END || z.avail_out != 0)
        bad("compressed block does not inflate to the size it declares");
    produced_ += size;
    at_ = 0;
    return true;
}

} // namespace kelpa::d3d::xfile
