#pragma once
// Finds the font file for a font object through fontconfig.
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

// Fails with a platform error when fontconfig finds no file at all.
FaceFile resolveFace(const FontObject& font);

} // namespace kelpa::platform
