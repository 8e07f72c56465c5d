/*
 * Wraps an SDL_ttf font so that its owner can resize and style it, read its metrics and turn
 * glyphs into coverage masks. The constructor starts the library and opens the font, and the other
 * methods act on that one handle until the destructor closes it. Size and style are state of the
 * handle, so ascent, metrics and render answer for the values set last.
 */
#include <kelpa/platform/text/ttf.hpp>

#include <kelpa/common/errors.hpp>

#include <SDL2/SDL_ttf.h>

namespace kelpa::platform {
namespace {

void ensureTtf() {
    // The static runs this once per process, so a failed start is remembered and each later call
    // raises too.
    static const bool ready = TTF_WasInit() > 0 || TTF_Init() == 0;
    if (!ready) raisePlatform(hrNotAvailable, TTF_GetError());
}

TTF_Font* ttf(void* f) {
    return static_cast<TTF_Font*>(f);
}

} // namespace

TtfFace::TtfFace(const std::string& path, int index, int pointSize) {
    ensureTtf();
    font_ = TTF_OpenFontIndex(path.c_str(), pointSize, index);
    if (!font_) raisePlatform(hrNotAvailable, TTF_GetError());
}

TtfFace::~TtfFace() {
    // A constructor that raised never reaches this destructor, so the handle here is an opened
    // font.
    TTF_CloseFont(ttf(font_));
}

void TtfFace::setSize(int pointSize) {
    if (TTF_SetFontSize(ttf(font_), pointSize) != 0) raisePlatform(hrNotAvailable, TTF_GetError());
}

void TtfFace::setStyle(bool bold, bool italic) {
    TTF_SetFontStyle(ttf(font_), (bold ? TTF_STYLE_BOLD : 0) | (italic ? TTF_STYLE_ITALIC : 0));
}

void TtfFace::setKerning(bool on) {
    TTF_SetFontKerning(ttf(font_), on ? 1 : 0);
}
int32_t TtfFace::ascent() const {
    return TTF_FontAscent(ttf(font_));
}
int32_t TtfFace::descent() const {
    return TTF_FontDescent(ttf(font_));
}

bool TtfFace::metrics(char32_t ch, GlyphMetrics& m) const {
    return TTF_GlyphMetrics32(ttf(font_), ch, &m.minX, &m.maxX, &m.minY, &m.maxY, &m.advance) == 0;
}

bool TtfFace::render(char32_t ch, GlyphImage& out) const {
    // Drawn in opaque white, the glyph has its antialiasing in the alpha channel, which is the
    // part kept below.
    SDL_Surface* rendered =
        TTF_RenderGlyph32_Blended(ttf(font_), ch, SDL_Color{255, 255, 255, 255});
    if (!rendered) return false; // nothing to draw (a zero-width glyph)
    SDL_Surface* s = rendered->format->format == SDL_PIXELFORMAT_ARGB8888
                         ? rendered
                         : SDL_ConvertSurfaceFormat(rendered, SDL_PIXELFORMAT_ARGB8888, 0);
    if (!s) {
        // raisePlatform leaves the function, so the first surface has to be freed before it.
        SDL_FreeSurface(rendered);
        raisePlatform(hrOutOfMemory, SDL_GetError());
    }
    if (SDL_MUSTLOCK(s)) SDL_LockSurface(s);
    out.width = s->w;
    out.height = s->h;
    out.coverage.resize(size_t(s->w) * s->h);
    for (int y = 0; y < s->h; ++y) {
        // The pitch counts bytes and may exceed 4 * w, so the row is found on a byte pointer
        // before the cast.
        const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(s->pixels) +
                                                            int64_t{y} * s->pitch);
        for (int x = 0; x < s->w; ++x)
            out.coverage[size_t(y) * s->w + x] = static_cast<uint8_t>(row[x] >> 24);
    }
    if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
    // Without a conversion both pointers name one surface, which must be freed only once.
    if (s != rendered) SDL_FreeSurface(s);
    SDL_FreeSurface(rendered);
    return true;
}

} // namespace kelpa::platform
