/*
 * Fills, moves and frees the slots of the bullet table. Used alone decides whether a slot counts,
 * so a freed slot keeps its old values until Order_Mis overwrites all of its fields.
 */
#include "app/field.hpp"

namespace kelpa {

void Field::Order_Mis(const i16& No, const float& X, const float& Y, const float& VecX,
                      const float& VecY, i16 r, i16 g, i16 b) {
    MisData& slot = Mis(No); // fails before anything is written
    slot.Used = vbTrue;
    slot.X = X;
    slot.Y = Y;
    slot.VecX = VecX;
    slot.VecY = VecY;
    slot.r = r;
    slot.g = g;
    slot.b = b;
}

void Field::Act_Mis() {
    for (MisData& m : Mis) {
        if (m.Used == vbFalse) continue;
        // The sum is formed in double and narrowed once.
        m.X = f32(static_cast<double>(m.X) + m.VecX);
        m.Y = f32(static_cast<double>(m.Y) + m.VecY);
        if (outsideClientArea(m)) m.Used = vbFalse;
    }
}

void Field::init() {
    for (MisData& m : Mis)
        m.Used = vbFalse;
    MisAngle = 0;
    for (int i = 0; i <= 9; ++i) {
        ColR(i) = 0;
        ColG(i) = 0;
        ColB(i) = 0;
    }
}

} // namespace kelpa
