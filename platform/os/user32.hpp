#pragma once
// The cursor and keyboard calls the input object makes, over SDL. The keyboard table is kept
// from the key events that the program's own event processing sees.
#include "platform/os/native_handle.hpp"

#include <cstdint>

namespace kelpa::platform {

struct POINT {
    int32_t x = 0, y = 0;
};

bool GetCursorPos(POINT& p);                      // screen pixels
bool ScreenToClient(NativeHandle hwnd, POINT& p); // in place
bool ClientToScreen(NativeHandle hwnd, POINT& p); // in place
bool SetCursorPos(int32_t x, int32_t y);
int32_t ShowCursor(int32_t show); // returns the new display counter; shown while >= 0
bool GetKeyboardState(uint8_t table[256]);

// Called by the window's event processing for every key event it takes from the queue, with
// the event's SDL key code.
void noteKey(int32_t keycode, bool down);
// The virtual-key code of an SDL key code, 0 where there is none.
uint8_t virtualKeyOf(int32_t keycode);

// Test interface: where the cursor is, in screen pixels.
struct CursorSource {
    virtual ~CursorSource() = default;
    virtual POINT position() = 0;
    virtual void moveTo(POINT p) = 0;
};
void installCursorSource(CursorSource* source); // nullptr: the real mouse

} // namespace kelpa::platform
