#pragma once
// One keyboard key, named by its virtual-key code, and the state its per-frame readings give:
// 0 up, 1 pressed (down now, up at the reading before), 2 held (down now and before).
#include <kelpa/common/export.hpp>
#include <kelpa/common/numeric.hpp>

namespace kelpa {

// One reading's step of the up/pressed/held machine. Mouse buttons take the same step.
KELPA_API void advanceInputState(i16& state, Flag& wasDown, bool down);

class V_Key {
  public:
    i16 getState() const { return state; }
    u8 getKey() const { return key; }
    // Keeps the state: the first reading after a rebinding is judged against the old key.
    void setKey(u8 ref) { key = ref; }
    // Any non-zero reading counts as down, not only true.
    void changeState(Flag ref) { advanceInputState(state, wasDown, ref != 0); }

  private:
    u8 key = 0;
    i16 state = 0;
    Flag wasDown = vbFalse;
};

} // namespace kelpa
