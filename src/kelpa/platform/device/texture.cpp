/*
 * Builds a texture's mip chain. The caller's words become level 0, and each further level is
 * averaged from the one before. The chain ends at the requested count or at 1x1.
 */
#include <kelpa/platform/device/texture.hpp>

#include <algorithm>

namespace kelpa::d3d {

Surface boxDownsample(const Surface& s) {
    const uint32_t w = std::max(1u, s.width / 2), h = std::max(1u, s.height / 2);
    Surface out(w, h, s.format);
    for (uint32_t y = 0; y < h; ++y) {
        // The clamp serves a source one row high, which is read twice. An odd last row is left
        // out: height 5 gives two rows, from rows 0 to 3.
        const uint32_t* r0 = s.row(std::min(2 * y, s.height - 1));
        const uint32_t* r1 = s.row(std::min(2 * y + 1, s.height - 1));
        uint32_t* o = out.row(y);
        for (uint32_t x = 0; x < w; ++x) {
            const uint32_t x0 = std::min(2 * x, s.width - 1), x1 = std::min(2 * x + 1, s.width - 1);
            const uint32_t a = r0[x0], b = r0[x1], c = r1[x0], d = r1[x1];
            // Two channels at a time in 16-bit lanes: (sum of four + 2) / 4 per channel.
            const uint32_t lo = ((a & 0x00FF00FF) + (b & 0x00FF00FF) + (c & 0x00FF00FF) +
                                 (d & 0x00FF00FF) + 0x00020002) >>
                                2;
            const uint32_t hi = (((a >> 8) & 0x00FF00FF) + ((b >> 8) & 0x00FF00FF) +
                                 ((c >> 8) & 0x00FF00FF) + ((d >> 8) & 0x00FF00FF) + 0x00020002) >>
                                2;
            // A lane's sum is at most 4 * 255 + 2 = 1022, so none carries over; the masks clear
            // bits shifted down from the upper lane.
            o[x] = (lo & 0x00FF00FF) | ((hi & 0x00FF00FF) << 8);
        }
    }
    return out;
}

TextureRef makeTexture(uint32_t width, uint32_t height, std::vector<uint32_t> argb,
                       uint32_t mipLevels) {
    auto tex = std::make_shared<Texture>();
    tex->levels.push_back(Surface::fromWords(width, height, FMT_A8R8G8B8, std::move(argb)));
    // 0 asks for the full chain: a 32-bit size needs fewer than 64 levels, so the 1x1 check ends
    // it.
    const uint32_t wanted = mipLevels == 0 ? 64 : mipLevels;
    while (tex->levels.size() < wanted) {
        const Surface& last = tex->levels.back();
        if (last.width == 1 && last.height == 1) break;
        tex->levels.push_back(boxDownsample(last));
    }
    return tex;
}

} // namespace kelpa::d3d
