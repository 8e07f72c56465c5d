/*
 * Draws each used slot of the bullet table as a sprite tinted with its colour, at alpha 192.
 */
#include "app/field.hpp"
#include <kelpa/common/color.hpp>

namespace kelpa {

void Field::Draw_Mis() {
    const Rect area = makeRect(0, kMisSize, 0, kMisSize);
    for (const MisData& m : Mis) {
        if (m.Used == vbFalse) continue;
        Core.drawSprBsc(MisTex, makeVec2(m.X, m.Y), area, colorArgb(192, m.r, m.g, m.b));
    }
}

} // namespace kelpa
