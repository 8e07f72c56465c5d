#include <kelpa/graphics/tarn.hpp>

namespace kelpa {

void Tarn::setFont(platform::Window& refForm, platform::Label& bas, i16 size, Flag Bold,
                   Flag Italic, Flag Underline) {
    // The label's font object is shared: the label and the window see these changes too,
    // and they stay made even when building the text drawer fails below.
    const platform::FontObjectRef shared = bas.font;
    if (!shared) raise(errObjectMissing);
    shared->size = size;
    shared->setBold(Bold != vbFalse);
    shared->italic = Italic != vbFalse;
    shared->underline = Underline != vbFalse;
    refForm.setFont(shared);
    const platform::GdiHandle hdc = refForm.hDC();
    const platform::GdiHandle handle = getFontHandle(hdc);
    if (!ddx) raise(errObjectMissing);
    font = ddx->CreateFont(ddd, handle);
}

void Tarn::drawText(std::string_view str, Color color, const Rect& area) {
    // Before setFont there is no font object to draw with.
    if (!font) raise(errObjectMissing);
    font->DrawText(str, area, d3d::DT_LEFT | d3d::DT_TOP, color);
}

} // namespace kelpa
