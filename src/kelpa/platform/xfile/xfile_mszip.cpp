#include <kelpa/platform/xfile/xfile_mszip.hpp>

#include <kelpa/platform/xfile/xfile_error.hpp>

#include <cstring>
#include <string>
#include <zlib.h>

namespace kelpa::d3d::xfile {

namespace {

constexpr std::size_t kHeader = 16;
constexpr std::size_t kFormatAt = 8;
constexpr std::size_t kMaxBlock = 32768; // what deflate's window can refer back to

uint32_t le16(const uint8_t* p) {
    return p[0] | (p[1] << 8);
}

struct Inflater {
    z_stream z{};
    Inflater() {
        // Raw deflate: no zlib header, a 32 KB window.
        if (inflateInit2(&z, -MAX_WBITS) != Z_OK) raisePlatform(hrOutOfMemory, "zlib");
    }
    ~Inflater() { inflateEnd(&z); }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;
};

} // namespace

bool isCompressed(std::span<const uint8_t> bytes) {
    if (bytes.size() < kHeader) return false;
    const char* format = reinterpret_cast<const char*>(bytes.data()) + kFormatAt;
    return std::memcmp(format, "tzip", 4) == 0 || std::memcmp(format, "bzip", 4) == 0;
}

std::vector<uint8_t> inflateMszip(std::span<const uint8_t> bytes, std::size_t limit) {
    if (bytes.size() < kHeader + 4) bad("compressed file too short for its size");
    const uint64_t declared = le16(&bytes[kHeader]) | (uint64_t{le16(&bytes[kHeader + 2])} << 16);
    if (declared > limit)
        bad("compressed file declares " + std::to_string(declared) + " bytes, more than the " +
            std::to_string(limit) + " a file may have");
    if (declared < kHeader) bad("compressed file declares less than its header");

    // Grown block by block, so a size the blocks do not back costs nothing.
    std::vector<uint8_t> out(bytes.begin(), bytes.begin() + kHeader);
    std::memcpy(out.data() + kFormatAt, bytes[kFormatAt] == 't' ? "txt " : "bin ", 4);
    Inflater inflater;
    z_stream& z = inflater.z;
    std::size_t at = kHeader + 4;
    std::size_t previous = 0; // the size of the block before, the dictionary of the next
    while (at < bytes.size()) {
        if (bytes.size() - at < 6) bad("compressed block header cut short");
        const std::size_t size = le16(&bytes[at]);
        const std::size_t packed = le16(&bytes[at + 2]);
        if (bytes[at + 4] != 'C' || bytes[at + 5] != 'K') bad("compressed block without its CK");
        if (packed < 2 || packed > bytes.size() - at - 4) bad("compressed block cut short");
        if (size == 0 || size > kMaxBlock) bad("compressed block of a size blocks do not have");
        if (size > declared - out.size()) bad("compressed blocks past the declared size");

        const std::size_t from = out.size();
        out.resize(from + size);
        if (inflateReset(&z) != Z_OK) bad("compressed block: inflate failed");
        if (previous > 0 && inflateSetDictionary(&z, out.data() + from - previous,
                                                 static_cast<uInt>(previous)) != Z_OK)
            bad("compressed block: inflate failed");
        z.next_in = const_cast<Bytef*>(bytes.data() + at + 6);
        z.avail_in = static_cast<uInt>(packed - 2);
        z.next_out = out.data() + from;
        z.avail_out = static_cast<uInt>(size);
        const int status = inflate(&z, Z_FINISH);
        if (status == Z_DATA_ERROR)
            bad(std::string("compressed block: ") + (z.msg ? z.msg : "corrupt data"));
        if (status != Z_STREAM_END || z.avail_out != 0)
            bad("compressed block does not inflate to the size it declares");
        previous = size;
        at += 4 + packed;
    }
    if (out.size() != declared)
        bad("compressed file holds " + std::to_string(out.size()) + " bytes where it declares " +
            std::to_string(declared));
    return out;
}

} // namespace kelpa::d3d::xfile
