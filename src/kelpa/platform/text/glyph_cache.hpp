#pragma once
// One opened face at one size and style, with the coverage of every glyph drawn so far.
#include <kelpa/platform/text/ttf.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace kelpa::platform {

struct Glyph {
    int32_t left = 0, top = 0; // mask's top-left corner from the pen on the baseline
    int32_t width = 0, height = 0;
    int32_t advance = 0;
    uint32_t offset = 0; // into the cache's coverage store
};

class GlyphCache {
  public:
    // Opens the face at the size whose cell (ascent + descent) is `cellHeight` pixels, or the
    // largest below it. `bold` and `italic` are synthesised where the face lacks them.
    GlyphCache(const std::string& path, int index, int32_t cellHeight, bool bold, bool italic);
    ~GlyphCache();
    GlyphCache(const GlyphCache&) = delete;
    GlyphCache& operator=(const GlyphCache&) = delete;

    // Rasterised on first use, then served from the cache.
    const Glyph& glyph(char32_t ch);
    const uint8_t* coverage(const Glyph& g) const { return store_.data() + g.offset; }

    int32_t ascent() const { return ascent_; }
    int32_t descent() const { return descent_; } // below the baseline, positive
    int32_t cellHeight() const { return ascent_ + descent_; }

  private:
    Glyph rasterise(char32_t ch);

    TtfFace face_;
    int32_t ascent_ = 0, descent_ = 0;
    std::unordered_map<char32_t, Glyph> glyphs_;
    std::vector<uint8_t> store_;
};

} // namespace kelpa::platform
