// The desktop finds a font object's file through fontconfig.
#include <kelpa/platform/text/font_face.hpp>

#include <kelpa/common/errors.hpp>

#include <fontconfig/fontconfig.h>

#include <memory>

namespace kelpa::platform {
namespace {

struct PatternDeleter {
    void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
using Pattern = std::unique_ptr<FcPattern, PatternDeleter>;

const FcChar8* fc(const char* s) {
    return reinterpret_cast<const FcChar8*>(s);
}

void ensureFontconfig() {
    static const bool ready = FcInit() == FcTrue;
    if (!ready) raisePlatform(hrNotAvailable, "fontconfig could not load its configuration");
}

Pattern match(const char* family, const char* lang, bool bold, bool italic) {
    Pattern want(FcPatternCreate());
    if (!want) raisePlatform(hrOutOfMemory, "fontconfig pattern");
    if (family && *family) FcPatternAddString(want.get(), FC_FAMILY, fc(family));
    if (*lang) {
        // The language set is what steers substitution from a face this system lacks (a
        // Windows face name, say) to one that can show the character set.
        FcLangSet* langs = FcLangSetCreate();
        FcLangSetAdd(langs, fc(lang));
        FcPatternAddLangSet(want.get(), FC_LANG, langs);
        FcLangSetDestroy(langs);
    }
    FcPatternAddInteger(want.get(), FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(want.get(), FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(want.get(), FC_SCALABLE, FcTrue);
    FcConfigSubstitute(nullptr, want.get(), FcMatchPattern);
    FcDefaultSubstitute(want.get());
    FcResult result = FcResultNoMatch;
    return Pattern(FcFontMatch(nullptr, want.get(), &result));
}

bool covers(FcPattern* face, const char* lang) {
    if (!*lang) return true;
    FcLangSet* langs = nullptr;
    if (FcPatternGetLangSet(face, FC_LANG, 0, &langs) != FcResultMatch) return false;
    return FcLangSetHasLang(langs, fc(lang)) != FcLangDifferentLang;
}

} // namespace

FaceFile resolveFace(const FontObject& font) {
    ensureFontconfig();
    const char* lang = languageForCharset(font.charset);
    Pattern face = match(font.name.c_str(), lang, font.bold(), font.italic);
    bool covered = face && covers(face.get(), lang);
    if (!covered && *lang) {
        // The named face's substitutes cannot show the language: any serif face that can,
        // as the template faces of that language are serif (Mincho, Batang, SimSun, MingLiU).
        if (Pattern serif = match("serif", lang, font.bold(), font.italic);
            serif && covers(serif.get(), lang)) {
            face = std::move(serif);
            covered = true;
        }
    }
    if (!face) raisePlatform(hrNotAvailable, "fontconfig found no face for " + font.name);

    FaceFile out;
    FcChar8* text = nullptr;
    if (FcPatternGetString(face.get(), FC_FILE, 0, &text) != FcResultMatch || !text)
        raisePlatform(hrNotAvailable, "fontconfig gave no file for " + font.name);
    out.path = reinterpret_cast<const char*>(text);
    if (FcPatternGetString(face.get(), FC_FAMILY, 0, &text) == FcResultMatch && text)
        out.family = reinterpret_cast<const char*>(text);
    int value = 0;
    if (FcPatternGetInteger(face.get(), FC_INDEX, 0, &value) == FcResultMatch) out.index = value;
    out.coversLanguage = covered;
    return out;
}

} // namespace kelpa::platform
