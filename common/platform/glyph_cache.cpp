#include "common/platform/glyph_cache.hpp"

#include "common/errors.hpp"

#include <algorithm>

namespace kelpa::platform {
namespace {

void ensureTtf() {
    static const bool ready = TTF_WasInit() > 0 || TTF_Init() == 0;
    if (!ready) raisePlatform(hrNotAvailable, TTF_GetError());
}

int32_t cellOf(TTF_Font* f) {
    return TTF_FontAscent(f) - TTF_FontDescent(f);
}

// SDL_ttf sizes are em heights at 72 dpi; the face's ascent and descent make the cell larger
// or smaller than the em, so the size is searched for: the largest whose cell still fits.
void fitCell(TTF_Font* f, int32_t target) {
    int pt = target;
    const int32_t first = cellOf(f);
    if (first > 0 && first != target)
        pt = std::max(1, static_cast<int>((int64_t{target} * target + first / 2) / first));
    auto setSize = [&](int size) {
        if (TTF_SetFontSize(f, size) != 0) raisePlatform(hrNotAvailable, TTF_GetError());
    };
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
                       bool italic) {
    ensureTtf();
    font_.reset(TTF_OpenFontIndex(path.c_str(), cellHeight, index));
    TTF_Font* f = font_.get();
    if (!f) raisePlatform(hrNotAvailable, TTF_GetError());
    fitCell(f, cellHeight);
    // Underline and strikeout are drawn across the whole run, not per glyph.
    TTF_SetFontStyle(f, (bold ? TTF_STYLE_BOLD : 0) | (italic ? TTF_STYLE_ITALIC : 0));
    // Windows' text output does not kern unless asked to; neither does this.
    TTF_SetFontKerning(f, 0);
    ascent_ = TTF_FontAscent(f);
    descent_ = -TTF_FontDescent(f);
}

GlyphCache::~GlyphCache() = default;

const Glyph& GlyphCache::glyph(char32_t ch) {
    if (auto it = glyphs_.find(ch); it != glyphs_.end()) return it->second;
    return glyphs_.emplace(ch, rasterise(ch)).first->second;
}

Glyph GlyphCache::rasterise(char32_t ch) {
    Glyph g;
    int minx = 0, maxx = 0, miny = 0, maxy = 0, advance = 0;
    if (TTF_GlyphMetrics32(font_.get(), ch, &minx, &maxx, &miny, &maxy, &advance) != 0) return g;
    g.advance = advance;
    SDL_Surface* rendered =
        TTF_RenderGlyph32_Blended(font_.get(), ch, SDL_Color{255, 255, 255, 255});
    if (!rendered) return g; // nothing to draw (a zero-width glyph), only the advance
    SDL_Surface* s = rendered->format->format == SDL_PIXELFORMAT_ARGB8888
                         ? rendered
                         : SDL_ConvertSurfaceFormat(rendered, SDL_PIXELFORMAT_ARGB8888, 0);
    if (!s) {
        SDL_FreeSurface(rendered);
        raisePlatform(hrOutOfMemory, SDL_GetError());
    }
    if (SDL_MUSTLOCK(s)) SDL_LockSurface(s);
    auto alphaAt = [&](int x, int y) {
        const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(s->pixels) +
                                                            int64_t{y} * s->pitch);
        return static_cast<uint8_t>(row[x] >> 24);
    };
    int x0 = s->w, y0 = s->h, x1 = -1, y1 = -1;
    for (int y = 0; y < s->h; ++y)
        for (int x = 0; x < s->w; ++x)
            if (alphaAt(x, y)) {
                x0 = std::min(x0, x), x1 = std::max(x1, x);
                y0 = std::min(y0, y), y1 = std::max(y1, y);
            }
    if (x1 >= 0) {
        // The glyph surface has the pen at (xstart, ascent): xstart is the room a glyph
        // reaching left of its pen needs, and a glyph reaching above the ascent moves the
        // baseline down by as much.
        const int originX = std::max(0, -minx);
        const int originY = ascent_ + std::max(0, maxy - ascent_);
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
    if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
    if (s != rendered) SDL_FreeSurface(s);
    SDL_FreeSurface(rendered);
    return g;
}

} // namespace kelpa::platform
