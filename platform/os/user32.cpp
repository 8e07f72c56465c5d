/*
 * Answers Win32-style cursor and keyboard calls on top of SDL, from a small amount of state held
 * for the whole process. Key events reach noteKey, which translates them and writes the key table;
 * GetKeyboardState copies that table out, so its answer is as recent as the last event noted.
 * Cursor position calls go to the installed CursorSource if there is one, and otherwise to the
 * real mouse. Nothing here takes a lock, so the calls belong on one thread.
 */
#include "platform/os/user32.hpp"

#include "platform/os/window.hpp"

#include <SDL2/SDL.h>

#include <array>
#include <cstring>

namespace kelpa::platform {
namespace {

// Indexed by virtual-key code: 0x80 while the key is held, 0 once it is up.
std::array<uint8_t, 256> keyTable{};
int32_t cursorCounter = 0;
// Not owned: the object must outlive its use here, until another source or nullptr is installed.
CursorSource* cursorSource = nullptr;

// Outer edge of the client area on the screen.
bool clientOrigin(NativeHandle hwnd, POINT& origin) {
    Window* w = windowFromHandle(hwnd);
    return w && w->clientOrigin(origin.x, origin.y);
}

void setKey(uint8_t vk, bool down) {
    // 0 is what virtualKeyOf gives for a key without a code, so such keys leave the table
    // untouched.
    if (vk == 0) return;
    keyTable[vk] = down ? 0x80 : 0x00;
}

} // namespace

// The range tests rely on SDL numbering these keys consecutively: SDLK_c is 2 past SDLK_a and
// gives 'A' + 2 = 0x43. Keypad 0 comes after keypad 9 in SDL's order, so it has a case of its own
// below.
uint8_t virtualKeyOf(int32_t k) {
    if (k >= SDLK_a && k <= SDLK_z) return static_cast<uint8_t>('A' + (k - SDLK_a));
    if (k >= SDLK_0 && k <= SDLK_9) return static_cast<uint8_t>('0' + (k - SDLK_0));
    if (k >= SDLK_F1 && k <= SDLK_F12) return static_cast<uint8_t>(0x70 + (k - SDLK_F1));
    if (k >= SDLK_KP_1 && k <= SDLK_KP_9) return static_cast<uint8_t>(0x61 + (k - SDLK_KP_1));
    switch (k) {
    case SDLK_BACKSPACE:
        return 0x08;
    case SDLK_TAB:
        return 0x09;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        return 0x0D;
    case SDLK_LSHIFT:
        return 0xA0;
    case SDLK_RSHIFT:
        return 0xA1;
    case SDLK_LCTRL:
        return 0xA2;
    case SDLK_RCTRL:
        return 0xA3;
    case SDLK_LALT:
        return 0xA4;
    case SDLK_RALT:
        return 0xA5;
    case SDLK_PAUSE:
        return 0x13;
    case SDLK_CAPSLOCK:
        return 0x14;
    case SDLK_ESCAPE:
        return 0x1B;
    case SDLK_SPACE:
        return 0x20;
    case SDLK_PAGEUP:
        return 0x21;
    case SDLK_PAGEDOWN:
        return 0x22;
    case SDLK_END:
        return 0x23;
    case SDLK_HOME:
        return 0x24;
    case SDLK_LEFT:
        return 0x25;
    case SDLK_UP:
        return 0x26;
    case SDLK_RIGHT:
        return 0x27;
    case SDLK_DOWN:
        return 0x28;
    case SDLK_INSERT:
        return 0x2D;
    case SDLK_DELETE:
        return 0x2E;
    case SDLK_KP_0:
        return 0x60;
    case SDLK_KP_MULTIPLY:
        return 0x6A;
    case SDLK_KP_PLUS:
        return 0x6B;
    case SDLK_KP_MINUS:
        return 0x6D;
    case SDLK_KP_PERIOD:
        return 0x6E;
    case SDLK_KP_DIVIDE:
        return 0x6F;
    default:
        return 0;
    }
}

void noteKey(int32_t keycode, bool down) {
    const uint8_t vk = virtualKeyOf(keycode);
    setKey(vk, down);
    // The generic Shift, Ctrl and Alt codes follow either side.
    switch (vk) {
    case 0xA0:
    case 0xA1:
        // The index picks the opposite side: 0xA0 + 1 for the left key, 0xA0 + 0 for the right.
        // Releasing left Shift while right Shift is held therefore keeps 0x10 down.
        setKey(0x10, down || (keyTable[0xA0 + (vk == 0xA0)] & 0x80));
        break;
    case 0xA2:
    case 0xA3:
        setKey(0x11, down || (keyTable[0xA2 + (vk == 0xA2)] & 0x80));
        break;
    case 0xA4:
    case 0xA5:
        setKey(0x12, down || (keyTable[0xA4 + (vk == 0xA4)] & 0x80));
        break;
    default:
        break;
    }
}

bool GetKeyboardState(uint8_t table[256]) {
    std::memcpy(table, keyTable.data(), keyTable.size());
    return true;
}

bool GetCursorPos(POINT& p) {
    if (cursorSource) {
        p = cursorSource->position();
        return true;
    }
    pointerOnScreen(p.x, p.y);
    return true;
}

bool ScreenToClient(NativeHandle hwnd, POINT& p) {
    POINT o;
    // On failure the point is left as it was.
    if (!clientOrigin(hwnd, o)) return false;
    p.x -= o.x;
    p.y -= o.y;
    return true;
}

bool ClientToScreen(NativeHandle hwnd, POINT& p) {
    POINT o;
    if (!clientOrigin(hwnd, o)) return false;
    p.x += o.x;
    p.y += o.y;
    return true;
}

bool SetCursorPos(int32_t x, int32_t y) {
    if (cursorSource) {
        cursorSource->moveTo({x, y});
        return true;
    }
    return SDL_WarpMouseGlobal(x, y) == 0;
}

int32_t ShowCursor(int32_t show) {
    cursorCounter += show ? 1 : -1;
    // The counter moves even before video is up; SDL's cursor then follows at the next call made
    // after it. Two hides from 0 give -2, so two shows are needed before the cursor appears again.
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_ShowCursor(cursorCounter >= 0 ? SDL_ENABLE : SDL_DISABLE);
    return cursorCounter;
}

void installCursorSource(CursorSource* source) {
    cursorSource = source;
}

} // namespace kelpa::platform
