/*
 * Emits six bullets a frame unless MisStop is set: one on a circle of radius 100 and five in a
 * ring of radius 5 around it, sharing one outward velocity and one colour. MisStep turns the
 * emitter each frame and is drawn anew on every 301st call. Elements of ColR, ColG and ColB carry
 * the position, colour phases and ring rotation.
 */
#include "app/field.hpp"
#include <kelpa/graphics/vmodule.hpp>
#include <kelpa/platform/os/services.hpp>

#include <cmath>

namespace kelpa {

namespace {
// Where the emitter's sprites have their top-left corners, so that their centres circle the
// middle of the client area: (396, 296).
constexpr double kOrbitX = kClientWidth / 2 - kMisSize / 2;
constexpr double kOrbitY = kClientHeight / 2 - kMisSize / 2;
} // namespace

void Field::Make_Mis() {
    platform::Random& rnd = platform::random();
    rnd.reseed();

    MisTimer = add16(MisTimer, 1);
    if (MisTimer > 300) {
        MisStep = f32(static_cast<double>(rnd.next()) * 100.0);
        MisTimer = 0;
    }
    if (MisStop != vbFalse) return;

    MisAngle = f32(static_cast<double>(MisStep) + MisAngle);
    MisNo = add16(MisNo, 6);

    ColR(1) = f32(ColR(1) + 1.1);
    ColG(1) = f32(ColG(1) + 1.2);
    ColB(1) = f32(ColB(1) + 1.5);
    ColR(3) = f32(ColR(3) + 5.0); // ring rotation, degrees

    // MisNo + 5 must stay inside the table: after 9990 comes 9996, which restarts at 0.
    if (MisNo > 9994) MisNo = 0;

    // Phases wrap from above 255 down by 510; the ring rotation shares the pass.
    for (int i = 0; i <= 9; ++i) {
        for (auto* arr : {&ColR, &ColG, &ColB}) {
            float& v = (*arr)(i);
            if (v > 255.0f) v = f32(v - 510.0);
        }
    }

    const double angle = MisAngle;
    ColR(0) = f32(std::cos(angle) * 100.0 + kOrbitX);
    ColG(0) = f32(std::sin(angle) * 100.0 + kOrbitY);

    const float vecX = f32(std::cos(angle) * 0.25);
    const float vecY = f32(std::sin(angle) * 0.25);
    // The phase runs from -255 to 255, so its absolute value rises and falls within a colour byte:
    // 255.5 wraps to -254.5 and gives 254.5 before rounding.
    const i16 r = cint16(std::fabs(static_cast<double>(ColR(1))));
    const i16 g = cint16(std::fabs(static_cast<double>(ColG(1))));
    const i16 b = cint16(std::fabs(static_cast<double>(ColB(1))));

    Order_Mis(MisNo, ColR(0), ColG(0), vecX, vecY, r, g, b);

    for (i16 j = 1; j <= 5; ++j) {
        const float theta = f32(j * 72.0 + ColR(3));
        const double rho = degToRad(theta);
        const float x = f32(ColR(0) + 5.0 * std::cos(rho));
        const float y = f32(ColG(0) + 5.0 * std::sin(rho));
        Order_Mis(add16(MisNo, j), x, y, vecX, vecY, r, g, b);
    }
}

} // namespace kelpa
