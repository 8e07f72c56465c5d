/*
 * Turns a character set number into a language tag; both resolveFace versions dereference the
 * result, so an unknown number gives "", not null.
 */
#include <kelpa/platform/text/font_face.hpp>

namespace kelpa::platform {

const char* languageForCharset(int32_t charset) {
    switch (charset) {
    case 128:
        return "ja"; // SHIFTJIS_CHARSET
    case 129:
        return "ko"; // HANGUL_CHARSET
    case 134:
        return "zh-cn"; // GB2312_CHARSET
    case 136:
        return "zh-tw"; // CHINESEBIG5_CHARSET
    default:
        return "";
    }
}

} // namespace kelpa::platform
