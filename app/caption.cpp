#include "app/field.hpp"
#include "app/number_format.hpp"

namespace kelpa {

namespace {
// The caption lies across the top of the client area, the status line along its bottom.
constexpr i16 kCaptionBottom = 100;
constexpr i16 kStatusTop = kClientHeight - 40;
} // namespace

void Field::Draw_Case() {
    CaseAlpha = minOf<i16>(CaseTimer, 192);
    if (CaseTimer > 0) {
        Core.drawText(CaseText, colorArgb(CaseAlpha, 255, 255, 255),
                      makeRect(0, kClientWidth, 0, kCaptionBottom));
        // Counted down only once the caption is drawn.
        CaseTimer = sub16(CaseTimer, 1);
    }
}

void Field::Draw_System() {
    i16 live = 0;
    for (const MisData& m : Mis)
        if (m.Used != vbFalse) live = add16(live, 1);
    const Color faint = colorArgb(32, 255, 255, 255);
    const i16 top = kStatusTop, bottom = kClientHeight;
    Core.drawText("Use:" + formatAt(live, "@@@@@"), faint, makeRect(0, 200, top, bottom));
    Core.drawText("FPS:" + formatAt(Core.getFPS(), "@@@"), faint, makeRect(200, 400, top, bottom));
    Core.drawText("Pattern:" + singleText(MisStep), faint,
                  makeRect(400, kClientWidth, top, bottom));
}

} // namespace kelpa
