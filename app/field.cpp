#include "app/field.hpp"

namespace kelpa {

platform::FontObject templateFont() {
    platform::FontObject f;
    f.name = "ＭＳ 明朝";
    f.charset = 128; // SHIFTJIS_CHARSET
    f.weight = 700;
    f.size = 20.25;
    return f;
}

Field::Field() { *tmpFont.font = templateFont(); }

} // namespace kelpa
