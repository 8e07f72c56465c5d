/*
 * Steps one input's state; an up reading clears the memory, so the next down is a fresh press.
 */
#include <kelpa/input/v_key.hpp>

namespace kelpa {

void advanceInputState(i16& state, Flag& wasDown, bool down) {
    if (!down) {
        state = 0;
        wasDown = vbFalse;
    } else if (wasDown) {
        state = 2;
    } else {
        state = 1;
        wasDown = vbTrue;
    }
}

} // namespace kelpa
