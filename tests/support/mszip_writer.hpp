#pragma once
// Writes compressed .x files as exporters do: the header with the compressed format, the whole
// uncompressed size, then blocks of at most `block` bytes, each its uncompressed and compressed
// sizes, "CK" and raw deflate data that may refer back into the block before.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace kelpa::testing {

template <class Plain>
std::vector<uint8_t> mszipBytes(const Plain& plain, const char* format = "tzip",
                                std::size_t block = 32768, int level = 9) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(plain.data());
    std::vector<uint8_t> out(bytes, bytes + 16);
    std::memcpy(out.data() + 8, format, 4);
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(plain.size() >> (8 * i)));
    std::vector<uint8_t> packed;
    for (std::size_t at = 16; at < plain.size(); at += block) {
        const std::size_t n = std::min(block, plain.size() - at);
        z_stream z{};
        deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
        if (at > 16) {
            const std::size_t previous = std::min(block, at - 16);
            deflateSetDictionary(&z, bytes + at - previous, static_cast<uInt>(previous));
        }
        packed.resize(deflateBound(&z, static_cast<uLong>(n)) + 16);
        z.next_in = const_cast<Bytef*>(bytes + at);
        z.avail_in = static_cast<uInt>(n);
        z.next_out = packed.data();
        z.avail_out = static_cast<uInt>(packed.size());
        deflate(&z, Z_FINISH);
        packed.resize(z.total_out);
        deflateEnd(&z);
        const std::size_t size = packed.size() + 2;
        const uint8_t head[] = {static_cast<uint8_t>(n),
                                static_cast<uint8_t>(n >> 8),
                                static_cast<uint8_t>(size),
                                static_cast<uint8_t>(size >> 8),
                                'C',
                                'K'};
        out.insert(out.end(), std::begin(head), std::end(head));
        out.insert(out.end(), packed.begin(), packed.end());
    }
    return out;
}

} // namespace kelpa::testing
