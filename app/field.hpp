#pragma once
// The main window: owns every other object of the program and runs the frame loop.
#include "app/mis_data.hpp"
#include "common/numeric.hpp"

#include <string>

namespace kelpa {

class Field {
public:
    Field() = default;
    Field(const Field&) = delete;
    Field& operator=(const Field&) = delete;

    // The bullet table.
    void Order_Mis(const i16& No, const float& X, const float& Y, const float& VecX,
                   const float& VecY, i16 r, i16 g, i16 b);
    void Act_Mis();
    void init();

    // The pattern emitter.
    void Make_Mis();

    VbArray<MisData, kMisSlots> Mis;

    float MisStep = 0;
    i16 MisTimer = 0;
    Flag MisStop = vbFalse;
    float MisAngle = 0;
    i16 MisNo = 0;
    VbArray<float, 10> ColR, ColG, ColB;
};

} // namespace kelpa
