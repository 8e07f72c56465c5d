#pragma once
// The cursor and keyboard calls the input object makes, over SDL. The keyboard table is kept
// from the key events that the program's own event processing sees.
#include <kelpa/common/export.hpp>
#include <kelpa/platform/os/native_handle.hpp>

#include <cstdint>
#include <functional>

namespace kelpa::platform {

struct POINT {
    int32_t x = 0, y = 0;
};

KELPA_API bool GetCursorPos(POINT& p);                      // screen pixels
KELPA_API bool ScreenToClient(NativeHandle hwnd, POINT& p); // in place
KELPA_API bool ClientToScreen(NativeHandle hwnd, POINT& p); // in place
KELPA_API bool SetCursorPos(int32_t x, int32_t y);
KELPA_API int32_t ShowCursor(int32_t show); // returns the new display counter; shown while >= 0
KELPA_API bool GetKeyboardState(uint8_t table[256]);

// Called by the window's event processing for every key event it takes from the queue, with
// the event's SDL scancode (the key's place), key code (what the layout makes of it) and
// modifier state. A release clears the code that the key's press set.
KELPA_API void noteKey(int32_t scancode, int32_t keycode, uint16_t mod, bool down);

// What the keyboard layout makes of the key at an SDL scancode (SDL's own keymap by default).
using KeyOfScancode = std::function<int32_t(int32_t scancode)>;

// The virtual-key code of a key, 0 where there is none. Keys whose meaning no layout changes
// (Esc, F1-F24, arrows, the keypad, modifiers, lock and media keys) follow the key code, so a
// remapped key counts as what it was made. Letters follow the layout: the key that types "a"
// is A. The digit row always gives its digits and the punctuation keys give the code of their
// place on a US keyboard (OEM_1 for the key right of L, and so on), as does a letter key whose
// layout types no Latin letter; a letter key that types punctuation takes the place of the
// punctuation key that now types its letter. So every key of a layout has a code of its own.
// With Num Lock off the keypad gives the navigation codes, and Ctrl+Pause gives Cancel.
uint8_t virtualKeyOf(int32_t scancode, int32_t keycode, uint16_t mod,
                     const KeyOfScancode& layout = {});

// Test interface: where the cursor is, in screen pixels.
struct KELPA_API CursorSource {
    virtual ~CursorSource() = default;
    virtual POINT position() = 0;
    virtual void moveTo(POINT p) = 0;
};
KELPA_API void installCursorSource(CursorSource* source); // nullptr: the real mouse

} // namespace kelpa::platform
