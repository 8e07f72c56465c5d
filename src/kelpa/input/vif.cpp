#include <kelpa/input/vif.hpp>

#include <kelpa/platform/os/user32.hpp>

#include <array>

namespace kelpa {
namespace {

struct ButtonsDown {
    bool left = false, right = false, middle = false;
};

// A button code is a set of bits, one a button. Codes 1 to 7 name the buttons down; every
// other code, negative ones included, names none.
constexpr i16 kLeftButton = 1, kRightButton = 2, kMiddleButton = 4;
constexpr i16 kAllButtons = kLeftButton | kRightButton | kMiddleButton;

ButtonsDown decodeButtons(i16 code) {
    if (code < 0 || code > kAllButtons) return {};
    return {(code & kLeftButton) != 0, (code & kRightButton) != 0, (code & kMiddleButton) != 0};
}

} // namespace

void VIF::moveMouse(platform::Window& refForm, i16 X, i16 Y) {
    platform::POINT p{X, Y};
    // The platform's results are not checked: a failed conversion moves to the unconverted point.
    platform::ClientToScreen(refForm.hWnd(), p);
    platform::SetCursorPos(p.x, p.y);
}

void VIF::checkMouse(platform::Window& refForm) {
    platform::POINT p{mouseX, mouseY};
    platform::GetCursorPos(p);
    mouseX = p.x;
    mouseY = p.y;
    // A window that cannot be opened ends the check here, in screen pixels, buttons still latched.
    const platform::NativeHandle hwnd = refForm.hWnd();
    platform::ScreenToClient(hwnd, p);
    mouseX = p.x;
    mouseY = p.y;

    const ButtonsDown down = decodeButtons(buttons);
    buttons = 0;
    advanceInputState(leftState, leftWasDown, down.left);
    advanceInputState(rightState, rightWasDown, down.right);
    advanceInputState(centerState, centerWasDown, down.middle);
}

void VIF::visibleMouse() {
    platform::ShowCursor(vbTrue);
}

void VIF::invisibleMouse() {
    platform::ShowCursor(vbFalse);
}

void VIF::checkKey(std::span<V_Key> CKey) {
    // One reading for every binding; if it fails the table stays zero and every key reads up.
    std::array<u8, 256> table{};
    platform::GetKeyboardState(table.data());

    // A list without elements has no upper bound to take.
    if (CKey.empty()) raise(errSubscript);
    const i16 upper = to16(static_cast<int64_t>(CKey.size()) - 1);
    // The counter is 16-bit: with an upper bound of 32767 its last step overflows, after
    // every binding has been updated.
    for (i16 i = 0; i <= upper; i = add16(i, 1)) {
        V_Key& binding = at(CKey, i);
        // Only the high bit means down; the low bit is a lock key's toggle.
        binding.changeState(toFlag((table[binding.getKey()] & 0x80) != 0));
    }
}

} // namespace kelpa
