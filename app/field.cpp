/*
 * Supplies the label's template font and constructs the window object: the font is copied into the
 * label and the form's events are hooked up before Form_Load runs.
 */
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

Field::Field() {
    *tmpFont.font = templateFont();
    Form.onMouseDown = [this](i16 button, i16 shift, float x, float y) {
        Form_MouseDown(button, shift, x, y);
    };
    Form.onQueryUnload = [this](i16& cancel, i16 mode) { Form_QueryUnload(cancel, mode); };
    Form.onUnload = [this](i16& cancel) { Form_Unload(cancel); };
    Form_Load();
}

} // namespace kelpa
