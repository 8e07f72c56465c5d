#include <kelpa/platform/text/glyph_cache.hpp>

#include <kelpa/common/errors.hpp>

#include <algorithm>

namespace kelpa::platform {
namespace {

int32_t cellOf(const TtfFace& f) {
    return f.ascent() - f.descent();
}

// SDL_ttf sizes are em heights at 72 dpi; the face's ascent and descent make the cell larger
// or smaller than the em, so the size is searched for: the largest whose cell still fits.
void fitCell(TtfFace& f, int32_t target) {
    int pt = target;
    const int32_t first = cellOf(f);
    if (first > 0 && first != target)
        pt = std::max(1, static_cast<int>((int64_t{target} * target + first / 2) / first));
    auto setSize = [&](int size) { f.setSize(size); };
    setSize(pt);
    while (pt > 1 && cellOf(f) > target)
        setSize(--pt);
    for (int tries = 0; tries < 8; ++tries) {
        setSize(pt + 1);
        if (cellOf(f) > target) break;
        ++pt;
    }
    setSize(pt);
}

} // namespace

GlyphCache::GlyphCache(const std::string& path, int index, int32_t cellHeight, bool bold,
                       bool italic)
    : face_(path, index, cellHeight) {
    fitCell(face_, cellHeight);
    // Underline and strikeout are drawn across the whole run, not per glyph.
    face_.setStyle(bold, italic);
    // Windows' text output does not kern unless asked to; neither does this.
    face_.setKerning(false);
    ascent_ = face_.ascent();
    descent_ = -face_.descent();
}

GlyphCache::~GlyphCache() = default;

const Glyph& GlyphCache::glyph(char32_t ch) {
    if (auto it = glyphs_.find(ch); it != glyphs_.end()) return it->second;
    return glyphs_.emplace(ch, rasterise(ch)).first->second;
}

Glyph GlyphCache::rasterise(char32_t ch) {
    Glyph g;
    GlyphMetrics m;
    if (!face_.metrics(ch, m)) return g;
    g.advance = m.advance;
    GlyphImage image;
    if (!face_.render(ch, image)) return g; // nothing to draw, only the advance
    auto alphaAt = [&](int x, int y) { return image.coverage[size_t(y) * image.width + x]; };
    int x0 = image.width, y0 = image.height, x1 = -1, y1 = -1;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            if (alphaAt(x, y)) {
                x0 = std::min(x0, x), x1 = std::max(x1, x);
                y0 = std::min(y0, y), y1 = std::max(y1, y);
            }
    if (x1 >= 0) {
        // The glyph image has the pen at (xstart, ascent): xstart is the room a glyph
        // reaching left of its pen needs, and a glyph reaching above the ascent moves the
        // baseline down by as much.
        const int originX = std::max(0, -m.minX);
        const int originY = ascent_ + std::max(0, m.maxY - ascent_);
        g.left = x0 - originX;
        g.top = y0 - originY;
        g.width = x1 - x0 + 1;
        g.height = y1 - y0 + 1;
        g.offset = static_cast<uint32_t>(store_.size());
        store_.resize(store_.size() + size_t(g.width) * g.height);
        uint8_t* out = store_.data() + g.offset;
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                *out++ = alphaAt(x, y);
    }
    return g;
}

} // namespace kelpa::platform
