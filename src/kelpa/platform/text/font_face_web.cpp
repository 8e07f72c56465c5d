// The page's fonts are the files packaged with it under /fonts: a sans-serif face for names
// that ask for one, the serif face for every other, as the template faces of the character sets
// are serif. None of them shows Japanese.
#include <kelpa/common/errors.hpp>
#include <kelpa/platform/text/font_face.hpp>

#include <algorithm>
#include <cctype>
#include <dirent.h>
#include <string>
#include <vector>

namespace kelpa::platform {
namespace {

constexpr const char* kFontDir = "/fonts";

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::vector<std::string> packagedFonts() {
    std::vector<std::string> names;
    if (DIR* d = opendir(kFontDir)) {
        while (const dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name.size() > 4 && lower(name.substr(name.size() - 4)) == ".ttf")
                names.push_back(name);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

FaceFile resolveFace(const FontObject& font) {
    const std::vector<std::string> names = packagedFonts();
    if (names.empty()) raisePlatform(hrNotAvailable, "no font is packaged with the page");
    const bool sans = lower(font.name).find("sans") != std::string::npos;
    const std::string* pick = &names.front();
    for (const std::string& n : names)
        if ((lower(n).find("sans") != std::string::npos) == sans) {
            pick = &n;
            break;
        }
    FaceFile out;
    out.path = std::string(kFontDir) + "/" + *pick;
    out.family = pick->substr(0, pick->size() - 4);
    out.coversLanguage = *languageForCharset(font.charset) == '\0';
    return out;
}

} // namespace kelpa::platform
