#include "app/field.hpp"
#include "app/number_format.hpp"

namespace kelpa {

void Field::Draw_Case() {
    CaseAlpha = minOf<i16>(CaseTimer, 192);
    if (CaseTimer > 0) {
        Core.drawText(CaseText, colorArgb(CaseAlpha, 255, 255, 255), makeRect(0, 800, 0, 100));
        // Counted down only once the caption is drawn.
        CaseTimer = sub16(CaseTimer, 1);
    }
}

void Field::Draw_System() {
    i16 live = 0;
    for (const MisData& m : Mis)
        if (m.Used != vbFalse) live = add16(live, 1);
    const Color faint = colorArgb(32, 255, 255, 255);
    Core.drawText("Use:" + formatAt(live, "@@@@@"), faint, makeRect(0, 200, 560, 600));
    Core.drawText("FPS:" + formatAt(Core.getFPS(), "@@@"), faint, makeRect(200, 400, 560, 600));
    Core.drawText("Pattern:" + singleText(MisStep), faint, makeRect(400, 800, 560, 600));
}

} // namespace kelpa
