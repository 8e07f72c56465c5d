#pragma once
// Finds the font file for a font object: through fontconfig on the desktop
// (font_face_desktop.cpp), among the fonts packaged with the page in the browser
// (font_face_web.cpp).
#include <kelpa/platform/os/gdi.hpp>

#include <string>

namespace kelpa::platform {

struct FaceFile {
    std::string path;
    int index = 0;              // face within a collection file
    std::string family;         // the family fontconfig settled on
    bool coversLanguage = true; // false when no face for the character set's language exists
};

// The language a GDI character set implies, or "" when it implies none.
const char* languageForCharset(int32_t charset);

// Fails with a platform error when no file at all is found.
FaceFile resolveFace(const FontObject& font);

} // namespace kelpa::platform
