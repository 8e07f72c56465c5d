/*
 * Answers Windows-style keyboard and cursor calls on top of SDL. Key events enter through noteKey,
 * which has virtualKeyOf translate them and records the result in a table that GetKeyboardState
 * copies out. Cursor position calls go to an installed source if there is one, and otherwise to
 * the real pointer. Client and screen coordinates are converted through the window's origin.
 */
#include <kelpa/platform/os/user32.hpp>

#include <kelpa/platform/os/window.hpp>

#include <SDL2/SDL.h>

#include <array>
#include <cstring>
#include <span>
#include <utility>

namespace kelpa::platform {
namespace {

// Indexed by virtual-key code: 0x80 while the key is down, 0 while it is up. It changes only
// through noteKey, so it is as current as the events passed there.
std::array<uint8_t, 256> keyTable{};
int32_t cursorCounter = 0;
// Not owned; while set, it replaces the real pointer for both reading and moving.
CursorSource* cursorSource = nullptr;

// Outer edge of the client area on the screen.
bool clientOrigin(NativeHandle hwnd, POINT& origin) {
    Window* w = windowFromHandle(hwnd);
    return w && w->clientOrigin(origin.x, origin.y);
}

void setKey(uint8_t vk, bool down) {
    // 0 stands for a key without a code, so entry 0 is never set.
    if (vk == 0) return;
    keyTable[vk] = down ? 0x80 : 0x00;
}

} // namespace

namespace {

// Windows virtual-key codes by the SDL scancode of a key that means the same on every layout.
constexpr std::pair<SDL_Scancode, uint8_t> kFixedKeys[] = {
    {SDL_SCANCODE_CANCEL, 0x03},
    {SDL_SCANCODE_BACKSPACE, 0x08},
    {SDL_SCANCODE_TAB, 0x09},
    {SDL_SCANCODE_CLEAR, 0x0C},
    {SDL_SCANCODE_KP_CLEAR, 0x0C},
    {SDL_SCANCODE_RETURN, 0x0D},
    {SDL_SCANCODE_RETURN2, 0x0D},
    {SDL_SCANCODE_KP_ENTER, 0x0D},
    {SDL_SCANCODE_PAUSE, 0x13},
    {SDL_SCANCODE_CAPSLOCK, 0x14},
    {SDL_SCANCODE_LANG1, 0x15},
    {SDL_SCANCODE_LANG2, 0x19},
    {SDL_SCANCODE_ESCAPE, 0x1B},
    {SDL_SCANCODE_INTERNATIONAL4, 0x1C},
    {SDL_SCANCODE_INTERNATIONAL5, 0x1D},
    {SDL_SCANCODE_SPACE, 0x20},
    {SDL_SCANCODE_PAGEUP, 0x21},
    {SDL_SCANCODE_PAGEDOWN, 0x22},
    {SDL_SCANCODE_END, 0x23},
    {SDL_SCANCODE_HOME, 0x24},
    {SDL_SCANCODE_LEFT, 0x25},
    {SDL_SCANCODE_UP, 0x26},
    {SDL_SCANCODE_RIGHT, 0x27},
    {SDL_SCANCODE_DOWN, 0x28},
    {SDL_SCANCODE_SELECT, 0x29},
    {SDL_SCANCODE_EXECUTE, 0x2B},
    {SDL_SCANCODE_PRINTSCREEN, 0x2C},
    {SDL_SCANCODE_INSERT, 0x2D},
    {SDL_SCANCODE_DELETE, 0x2E},
    {SDL_SCANCODE_HELP, 0x2F},
    {SDL_SCANCODE_0, '0'},
    {SDL_SCANCODE_1, '1'},
    {SDL_SCANCODE_2, '2'},
    {SDL_SCANCODE_3, '3'},
    {SDL_SCANCODE_4, '4'},
    {SDL_SCANCODE_5, '5'},
    {SDL_SCANCODE_6, '6'},
    {SDL_SCANCODE_7, '7'},
    {SDL_SCANCODE_8, '8'},
    {SDL_SCANCODE_9, '9'},
    {SDL_SCANCODE_LGUI, 0x5B},
    {SDL_SCANCODE_RGUI, 0x5C},
    {SDL_SCANCODE_APPLICATION, 0x5D},
    {SDL_SCANCODE_MENU, 0x5D},
    {SDL_SCANCODE_SLEEP, 0x5F},
    {SDL_SCANCODE_KP_0, 0x60},
    {SDL_SCANCODE_KP_1, 0x61},
    {SDL_SCANCODE_KP_2, 0x62},
    {SDL_SCANCODE_KP_3, 0x63},
    {SDL_SCANCODE_KP_4, 0x64},
    {SDL_SCANCODE_KP_5, 0x65},
    {SDL_SCANCODE_KP_6, 0x66},
    {SDL_SCANCODE_KP_7, 0x67},
    {SDL_SCANCODE_KP_8, 0x68},
    {SDL_SCANCODE_KP_9, 0x69},
    {SDL_SCANCODE_KP_MULTIPLY, 0x6A},
    {SDL_SCANCODE_KP_PLUS, 0x6B},
    {SDL_SCANCODE_KP_MINUS, 0x6D},
    {SDL_SCANCODE_KP_PERIOD, 0x6E},
    {SDL_SCANCODE_KP_DIVIDE, 0x6F},
    {SDL_SCANCODE_F1, 0x70},
    {SDL_SCANCODE_F2, 0x71},
    {SDL_SCANCODE_F3, 0x72},
    {SDL_SCANCODE_F4, 0x73},
    {SDL_SCANCODE_F5, 0x74},
    {SDL_SCANCODE_F6, 0x75},
    {SDL_SCANCODE_F7, 0x76},
    {SDL_SCANCODE_F8, 0x77},
    {SDL_SCANCODE_F9, 0x78},
    {SDL_SCANCODE_F10, 0x79},
    {SDL_SCANCODE_F11, 0x7A},
    {SDL_SCANCODE_F12, 0x7B},
    {SDL_SCANCODE_F13, 0x7C},
    {SDL_SCANCODE_F14, 0x7D},
    {SDL_SCANCODE_F15, 0x7E},
    {SDL_SCANCODE_F16, 0x7F},
    {SDL_SCANCODE_F17, 0x80},
    {SDL_SCANCODE_F18, 0x81},
    {SDL_SCANCODE_F19, 0x82},
    {SDL_SCANCODE_F20, 0x83},
    {SDL_SCANCODE_F21, 0x84},
    {SDL_SCANCODE_F22, 0x85},
    {SDL_SCANCODE_F23, 0x86},
    {SDL_SCANCODE_F24, 0x87},
    {SDL_SCANCODE_NUMLOCKCLEAR, 0x90},
    {SDL_SCANCODE_SCROLLLOCK, 0x91},
    {SDL_SCANCODE_LSHIFT, 0xA0},
    {SDL_SCANCODE_RSHIFT, 0xA1},
    {SDL_SCANCODE_LCTRL, 0xA2},
    {SDL_SCANCODE_RCTRL, 0xA3},
    {SDL_SCANCODE_LALT, 0xA4},
    {SDL_SCANCODE_RALT, 0xA5},
    {SDL_SCANCODE_AC_BACK, 0xA6},
    {SDL_SCANCODE_AC_FORWARD, 0xA7},
    {SDL_SCANCODE_AC_REFRESH, 0xA8},
    {SDL_SCANCODE_AC_STOP, 0xA9},
    {SDL_SCANCODE_STOP, 0xA9},
    {SDL_SCANCODE_AC_SEARCH, 0xAA},
    {SDL_SCANCODE_AC_BOOKMARKS, 0xAB},
    {SDL_SCANCODE_AC_HOME, 0xAC},
    {SDL_SCANCODE_WWW, 0xAC},
    {SDL_SCANCODE_MUTE, 0xAD},
    {SDL_SCANCODE_AUDIOMUTE, 0xAD},
    {SDL_SCANCODE_VOLUMEDOWN, 0xAE},
    {SDL_SCANCODE_VOLUMEUP, 0xAF},
    {SDL_SCANCODE_AUDIONEXT, 0xB0},
    {SDL_SCANCODE_AUDIOPREV, 0xB1},
    {SDL_SCANCODE_AUDIOSTOP, 0xB2},
    {SDL_SCANCODE_AUDIOPLAY, 0xB3},
    {SDL_SCANCODE_MAIL, 0xB4},
    {SDL_SCANCODE_MEDIASELECT, 0xB5},
    {SDL_SCANCODE_COMPUTER, 0xB6},
    {SDL_SCANCODE_APP1, 0xB6},
    {SDL_SCANCODE_CALCULATOR, 0xB7},
    {SDL_SCANCODE_APP2, 0xB7},
    {SDL_SCANCODE_INTERNATIONAL1, 0xC1},
    {SDL_SCANCODE_KP_COMMA, 0xC2},
    {SDL_SCANCODE_CRSEL, 0xF7},
    {SDL_SCANCODE_EXSEL, 0xF8},
};

// The punctuation keys, by their place on a US keyboard.
constexpr std::pair<SDL_Scancode, uint8_t> kPunctuationPlaces[] = {
    {SDL_SCANCODE_SEMICOLON, 0xBA},      {SDL_SCANCODE_EQUALS, 0xBB},
    {SDL_SCANCODE_COMMA, 0xBC},          {SDL_SCANCODE_MINUS, 0xBD},
    {SDL_SCANCODE_PERIOD, 0xBE},         {SDL_SCANCODE_SLASH, 0xBF},
    {SDL_SCANCODE_GRAVE, 0xC0},          {SDL_SCANCODE_LEFTBRACKET, 0xDB},
    {SDL_SCANCODE_BACKSLASH, 0xDC},      {SDL_SCANCODE_NONUSHASH, 0xDC},
    {SDL_SCANCODE_RIGHTBRACKET, 0xDD},   {SDL_SCANCODE_APOSTROPHE, 0xDE},
    {SDL_SCANCODE_NONUSBACKSLASH, 0xE2},
};

using KeyTable = std::array<uint8_t, SDL_NUM_SCANCODES>;

// Places that are not listed stay 0, which the lookups read as "no code here". A later pair for
// the same scancode would overwrite an earlier one.
KeyTable tableOf(std::span<const std::pair<SDL_Scancode, uint8_t>> pairs) {
    KeyTable t{};
    for (const auto& [scancode, vk] : pairs)
        t[scancode] = vk;
    return t;
}

const KeyTable& fixedKeys() {
    static const KeyTable t = tableOf(kFixedKeys);
    return t;
}

const KeyTable& punctuationPlaces() {
    static const KeyTable t = tableOf(kPunctuationPlaces);
    return t;
}

bool isLetterPlace(int32_t scancode) {
    return scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z;
}

// Works because SDL numbers the scancodes A to Z consecutively; the caller must pass a letter
// place.
uint8_t letterOfPlace(int32_t scancode) {
    return static_cast<uint8_t>('A' + (scancode - SDL_SCANCODE_A));
}

// The scancode that the layout makes type `letter` (lower case), among the letter and
// punctuation places; SDL_SCANCODE_UNKNOWN when none does.
int32_t placeTyping(int32_t letter, const KeyOfScancode& layout) {
    // Letter places are searched first, so a letter that the layout types in both groups is found
    // on the letter key.
    for (int32_t s = SDL_SCANCODE_A; s <= SDL_SCANCODE_Z; ++s)
        if (layout(s) == letter) return s;
    for (const auto& place : kPunctuationPlaces)
        if (layout(place.first) == letter) return place.first;
    return SDL_SCANCODE_UNKNOWN;
}

// A letter key that types no Latin letter. Where its letter went to a punctuation key, it takes
// that key's code; where its letter went to another letter key, it follows that key's letter
// on; where no key types its letter (a non-Latin layout), it keeps its own.
uint8_t displacedLetter(int32_t scancode, const KeyOfScancode& layout) {
    // On a French layout the M place types a comma and the semicolon place types m, so the M place
    // gets 0xBA. On Dvorak the Q place types an apostrophe; the chain runs through X, B, N, L, P,
    // R, O and S to the semicolon place, again 0xBA.
    int32_t place = scancode;
    // At most 26 hops, one for each letter, so a layout whose letters lead round in a circle still
    // ends the search and the key keeps its own letter.
    for (int step = 0; step < SDL_SCANCODE_Z - SDL_SCANCODE_A + 1; ++step) {
        const int32_t next = placeTyping('a' + (place - SDL_SCANCODE_A), layout);
        if (next == SDL_SCANCODE_UNKNOWN || next == scancode) break;
        if (!isLetterPlace(next)) return punctuationPlaces()[next];
        place = next;
    }
    return letterOfPlace(scancode);
}

// The keypad with Num Lock off, from 0 to 9 and the decimal point.
constexpr uint8_t kKeypadNavigation[] = {0x2D, 0x23, 0x28, 0x22, 0x25, 0x0C,
                                         0x27, 0x24, 0x26, 0x21, 0x2E};

// Adjusts a code for the modifiers held: the keypad navigates while Num Lock is off, and Pause
// changes with Ctrl. Other keys keep `vk`.
uint8_t withModifiers(int32_t scancode, uint8_t vk, uint16_t mod) {
    if (!(mod & KMOD_NUM)) {
        // SDL places keypad 0 after keypad 9, so it cannot share the range test below. There,
        // keypad 7 gives index 7, which is 0x24 (Home).
        if (scancode == SDL_SCANCODE_KP_0) return kKeypadNavigation[0];
        if (scancode >= SDL_SCANCODE_KP_1 && scancode <= SDL_SCANCODE_KP_9)
            return kKeypadNavigation[scancode - SDL_SCANCODE_KP_1 + 1];
        if (scancode == SDL_SCANCODE_KP_PERIOD) return kKeypadNavigation[10];
    }
    if (scancode == SDL_SCANCODE_PAUSE && (mod & KMOD_CTRL)) return 0x03; // Break
    return vk;
}

// The scancode that a key code means where the key code names a key rather than a character,
// or names one of the control characters SDL gives its own keys.
int32_t scancodeNamedBy(int32_t keycode) {
    // SDL builds the key code of a key without a character from its scancode plus this flag bit:
    // F1 is 0x4000003A, and clearing the bit leaves scancode 0x3A.
    if (keycode & SDLK_SCANCODE_MASK) return keycode & ~SDLK_SCANCODE_MASK;
    switch (keycode) {
    case SDLK_BACKSPACE:
        return SDL_SCANCODE_BACKSPACE;
    case SDLK_TAB:
        return SDL_SCANCODE_TAB;
    case SDLK_RETURN:
        return SDL_SCANCODE_RETURN;
    case SDLK_ESCAPE:
        return SDL_SCANCODE_ESCAPE;
    case SDLK_SPACE:
        return SDL_SCANCODE_SPACE;
    case SDLK_DELETE:
        return SDL_SCANCODE_DELETE;
    default:
        return SDL_SCANCODE_UNKNOWN;
    }
}

// SDL reports letters in lower case here, which is the form placeTyping compares with.
int32_t sdlLayout(int32_t scancode) {
    return SDL_GetKeyFromScancode(static_cast<SDL_Scancode>(scancode));
}

// Guards every index into the scancode tables, since the numbers come from events and key codes
// and may lie outside them.
bool isScancode(int32_t s) {
    return s > SDL_SCANCODE_UNKNOWN && s < SDL_NUM_SCANCODES;
}

// The code each key's press set, so that its release clears the same one.
std::array<uint8_t, SDL_NUM_SCANCODES> pressedAs{};

} // namespace

// Translates one key event by a series of tests whose order decides the result; 0 means the key
// has no code. An empty `layout` stands for SDL's current one, and a caller can pass its own to
// translate for another keyboard.
uint8_t virtualKeyOf(int32_t scancode, int32_t keycode, uint16_t mod, const KeyOfScancode& layout) {
    const KeyOfScancode& keyOf = layout ? layout : KeyOfScancode(sdlLayout);
    // The key code goes before the place, so a key remapped to Escape gives 0x1B wherever it sits.
    // Characters such as letters name no key and fall through.
    if (const int32_t named = scancodeNamedBy(keycode); isScancode(named) && fixedKeys()[named])
        return withModifiers(named, fixedKeys()[named], mod);
    if (!isScancode(scancode)) return 0;
    // The digit row keeps its digits whatever the layout types there: the 1 key of a French
    // keyboard types an ampersand but still gives 0x31. The range works because SDL orders the row
    // from 1 to 9 and then 0.
    if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_0) return fixedKeys()[scancode];
    // Letters follow what is typed, not the place: the Q place of a French layout types a and
    // gives 0x41.
    if (keycode >= SDLK_a && keycode <= SDLK_z)
        return static_cast<uint8_t>('A' + (keycode - SDLK_a));
    // Must come after the letter test, or a punctuation place that types a letter, such as the
    // French M, would get a punctuation code.
    if (punctuationPlaces()[scancode]) return punctuationPlaces()[scancode];
    // Reached only when the key code is not a Latin letter.
    if (isLetterPlace(scancode)) return displacedLetter(scancode, keyOf);
    return withModifiers(scancode, fixedKeys()[scancode], mod);
}

void noteKey(int32_t scancode, int32_t keycode, uint16_t mod, bool down) {
    // On a release this is only a fallback, used when no press was recorded for the scancode.
    uint8_t vk = virtualKeyOf(scancode, keycode, mod);
    if (isScancode(scancode)) {
        // The layout or Num Lock may change while a key is held. Keypad 7 pressed with Num Lock on
        // stores 0x67; released with it off it would translate to 0x24 and leave 0x67 down for
        // good, so the stored code is taken back and its entry emptied.
        if (down)
            pressedAs[scancode] = vk;
        else if (pressedAs[scancode])
            vk = std::exchange(pressedAs[scancode], 0);
    }
    setKey(vk, down);
    // The generic Shift, Ctrl and Alt codes follow either side.
    switch (vk) {
    case 0xA0:
    case 0xA1:
        // The index picks the opposite side: for 0xA0 it is 0xA1, and the reverse. Releasing left
        // Shift while right Shift is held therefore keeps 0x10 down.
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
    // Copies 256 bytes; the array bound in the parameter is not enforced, so the caller must
    // provide that much room.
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
    // On failure `p` keeps its screen coordinates. With the client area at (100, 50), the screen
    // point (130, 70) becomes (30, 20).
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
    // SDL returns 0 on success and a negative number where the platform cannot move the pointer.
    return SDL_WarpMouseGlobal(x, y) == 0;
}

int32_t ShowCursor(int32_t show) {
    // Calls add up, as on Windows: the cursor shows while the counter is 0 or more, so two hides
    // need two shows. The first hide returns -1.
    cursorCounter += show ? 1 : -1;
    // Before SDL's video is up only the counter changes.
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_ShowCursor(cursorCounter >= 0 ? SDL_ENABLE : SDL_DISABLE);
    return cursorCounter;
}

// The source must stay alive until it is replaced; null hands the cursor back to the real pointer.
void installCursorSource(CursorSource* source) {
    cursorSource = source;
}

} // namespace kelpa::platform
