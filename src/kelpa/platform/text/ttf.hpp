#pragma once
// One outline font face opened through SDL2_ttf, at a size in SDL_ttf's points, with glyphs
// rendered to coverage masks (0..255 per pixel).
#include <cstdint>
#include <string>
#include <vector>

namespace kelpa::platform {

struct GlyphMetrics {
    int32_t minX = 0, maxX = 0, minY = 0, maxY = 0, advance = 0;
};

struct GlyphImage {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> coverage; // row after row, pitch = width
};

class TtfFace {
  public:
    // Fails with a platform error when the face cannot be opened.
    TtfFace(const std::string& path, int index, int pointSize);
    ~TtfFace();
    TtfFace(const TtfFace&) = delete;
    TtfFace& operator=(const TtfFace&) = delete;

    void setSize(int pointSize); // fails with a platform error
    void setStyle(bool bold, bool italic);
    void setKerning(bool on);
    int32_t ascent() const;
    int32_t descent() const; // below the baseline, negative as the face states it

    // False when the face has no such glyph.
    bool metrics(char32_t ch, GlyphMetrics& out) const;
    // The glyph as the face renders it, the pen at (max(0, -minX), ascent); false when there
    // is nothing to draw.
    bool render(char32_t ch, GlyphImage& out) const;

  private:
    void* font_ = nullptr; // the SDL_ttf font; its type stays inside ttf.cpp
};

} // namespace kelpa::platform
