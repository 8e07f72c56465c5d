#include <kelpa/platform/utility/font.hpp>

#include <kelpa/platform/text/font_face.hpp>
#include <kelpa/platform/text/glyph_cache.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

namespace kelpa::d3d {
namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr int32_t kMaxPixelHeight = 2048;

// Next code point of UTF-8 text. A malformed sequence gives a replacement character for its
// first byte, and reading goes on from the byte after it.
char32_t nextCodePoint(std::string_view s, std::size_t& i) {
    const auto byte = [&](std::size_t k) { return static_cast<uint8_t>(s[k]); };
    const uint8_t b0 = byte(i++);
    if (b0 < 0x80) return b0;
    const int extra = (b0 & 0xE0) == 0xC0   ? 1
                      : (b0 & 0xF0) == 0xE0 ? 2
                      : (b0 & 0xF8) == 0xF0 ? 3
                                            : 0;
    if (extra == 0 || i + extra > s.size()) return kReplacement;
    constexpr char32_t kLeast[] = {0, 0x80, 0x800, 0x10000}; // shorter forms are overlong
    char32_t cp = b0 & (0x3F >> extra);
    for (int k = 0; k < extra; ++k) {
        const uint8_t b = byte(i + k);
        if ((b & 0xC0) != 0x80) return kReplacement;
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < kLeast[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return kReplacement;
    i += extra;
    return cp;
}

// Point sizes are taken at 96 dots per inch and rounded to whole pixels (20 pt gives 27), and
// that many pixels make the face's cell, ascent plus descent. GDI would match the em height
// instead; for the Japanese Mincho and Gothic faces the two are the same, an em tall.
int32_t pixelsFor(double points) {
    const double px = std::floor(points * 96.0 / 72.0 + 0.5);
    if (!(px >= 1 && px <= kMaxPixelHeight)) raisePlatform(hrInvalidCall, "font size out of range");
    return static_cast<int32_t>(px);
}

} // namespace

struct Font::Impl {
    platform::FontObject attributes;
    int32_t pixelHeight;
    platform::GlyphCache glyphs;
    std::vector<uint8_t> solid; // one row of full coverage for underline and strikeout
    int32_t lineThickness, underlineTop, strikeoutTop; // the two from the baseline

    Impl(const platform::FontObject& f, const platform::FaceFile& face, int32_t px, uint32_t width)
        : attributes(f), pixelHeight(px), glyphs(face.path, face.index, px, f.bold(), f.italic),
          solid(std::max<uint32_t>(width, 1), 255) {
        lineThickness = std::max(1, (px + 9) / 18);
        underlineTop = std::max(1, (glyphs.descent() - lineThickness + 1) / 2);
        strikeoutTop = -std::max(1, glyphs.ascent() * 3 / 10) - lineThickness / 2;
    }
};

Font::Font(DeviceRef device, platform::GdiHandle fontHandle) : device_(std::move(device)) {
    if (!device_) raisePlatform(hrInvalidCall, "no device for the font");
    platform::FontObject f;
    if (!platform::fontFromHandle(fontHandle, f))
        raisePlatform(hrInvalidCall, "unknown font handle");
    const int32_t px = pixelsFor(f.size);
    const platform::FaceFile face = platform::resolveFace(f);
    impl_ = std::make_unique<Impl>(f, face, px, device_->presentParameters().BackBufferWidth);
}

Font::~Font() = default;

const platform::FontObject& Font::attributes() const {
    return impl_->attributes;
}
int32_t Font::pixelHeight() const {
    return impl_->pixelHeight;
}

int32_t Font::DrawText(std::string_view text, const Rect& rect, uint32_t format, Color color) {
    device_->enter(Call::DrawText, format, color);
    if (format != (DT_LEFT | DT_TOP)) raisePlatform(hrInvalidCall, "unsupported text format");
    Impl& m = *impl_;
    Device& dev = *device_;
    const Surface& target = dev.backBuffer();
    const Rect clip{std::max(rect.left, 0), std::max(rect.top, 0),
                    static_cast<int32_t>(std::min<int64_t>(rect.right, target.width)),
                    static_cast<int32_t>(std::min<int64_t>(rect.bottom, target.height))};
    const bool visible = clip.left < clip.right && clip.top < clip.bottom;
    const int32_t cell = m.glyphs.cellHeight();
    // Glyphs may reach a little left of their pen; beyond this margin nothing can show.
    const int64_t rightLimit = int64_t{clip.right} + m.pixelHeight;

    auto rule = [&](int64_t x0, int64_t x1, int64_t top) {
        x0 = std::max<int64_t>(x0, clip.left);
        x1 = std::min<int64_t>(x1, clip.right);
        if (top + m.lineThickness <= clip.top || top >= clip.bottom) return;
        for (int64_t x = x0; x < x1; x += static_cast<int64_t>(m.solid.size())) {
            const int64_t w = std::min<int64_t>(x1 - x, static_cast<int64_t>(m.solid.size()));
            dev.blendCoverage(static_cast<int32_t>(x), static_cast<int32_t>(top),
                              static_cast<int32_t>(w), m.lineThickness, m.solid.data(), 0, color,
                              clip);
        }
    };

    int64_t lineTop = rect.top, penX = rect.left;
    int32_t lines = text.empty() ? 0 : 1;
    auto endLine = [&] {
        const int64_t baseline = lineTop + m.glyphs.ascent();
        if (visible && penX > rect.left) {
            if (m.attributes.underline) rule(rect.left, penX, baseline + m.underlineTop);
            if (m.attributes.strikethrough) rule(rect.left, penX, baseline + m.strikeoutTop);
        }
    };
    for (std::size_t i = 0; i < text.size();) {
        const char32_t ch = nextCodePoint(text, i);
        if (ch == U'\r' || ch == U'\n') {
            // Without DT_SINGLELINE a line break starts the next line at the left edge.
            if (ch == U'\r' && i < text.size() && text[i] == '\n') ++i;
            endLine();
            lineTop += cell;
            penX = rect.left;
            ++lines;
            continue;
        }
        const bool lineShows = visible && lineTop < clip.bottom && lineTop + cell > clip.top;
        if (!lineShows || penX >= rightLimit) continue;
        const platform::Glyph& g = m.glyphs.glyph(ch);
        if (g.width > 0) {
            const int64_t gx = penX + g.left, gy = lineTop + m.glyphs.ascent() + g.top;
            if (gx < clip.right && gx + g.width > clip.left)
                dev.blendCoverage(static_cast<int32_t>(gx), static_cast<int32_t>(gy), g.width,
                                  g.height, m.glyphs.coverage(g), g.width, color, clip);
        }
        penX += g.advance;
    }
    endLine();
    return static_cast<int32_t>(std::min<int64_t>(int64_t{lines} * cell, INT32_MAX));
}

} // namespace kelpa::d3d
