#pragma once
#include <kelpa/common/numeric.hpp>

namespace kelpa {

// One bullet slot; (X, Y) is the sprite's top-left corner in the client area.
struct MisData {
    Flag Used = vbFalse;
    float X = 0, Y = 0;
    float VecX = 0, VecY = 0;
    i16 r = 0, g = 0, b = 0;
};

inline constexpr int kMisSlots = 10001; // indices 0 to 10000
inline constexpr i16 kMisSize = 8;      // a bullet is a square sprite of 8 by 8 pixels

} // namespace kelpa
