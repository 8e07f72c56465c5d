#pragma once
// The input object: once a frame it reads the keyboard into the key bindings and the cursor
// relative to the window, and turns the button presses the window reported since the last
// frame into up/pressed/held states. It can also move, show and hide the cursor.
#include <kelpa/common/export.hpp>
#include <kelpa/common/numeric.hpp>
#include <kelpa/input/v_key.hpp>
#include <kelpa/platform/os/window.hpp>

#include <span>

namespace kelpa {

class KELPA_API VIF {
  public:
    // Client pixels as of the last checkMouse.
    i32 getMouseX() const { return mouseX; }
    i32 getMousey() const { return mouseY; }
    i16 getMouseLeft() const { return leftState; }
    i16 getMouseRight() const { return rightState; }
    i16 getMouseCenter() const { return centerState; }

    // From the window's button-down event: 1 left, 2 right, 4 middle. Replaces, never
    // combines: of several presses before one check only the last counts.
    void setMouseButton(i16 Button) { buttons = Button; }
    // Moves the cursor to client pixels; the position reads back at the next checkMouse.
    void moveMouse(platform::Window& refForm, i16 X, i16 Y);
    void checkMouse(platform::Window& refForm);
    // The cursor's display counter: each call moves it by one, so hides and shows pair up.
    void visibleMouse();
    void invisibleMouse();
    // All bindings are judged from one reading of the keyboard, in index order.
    void checkKey(std::span<V_Key> CKey);

  private:
    i32 mouseX = 0;
    i32 mouseY = 0;
    i16 buttons = 0;
    i16 leftState = 0;
    i16 rightState = 0;
    i16 centerState = 0;
    Flag leftWasDown = vbFalse;
    Flag rightWasDown = vbFalse;
    Flag centerWasDown = vbFalse;
};

} // namespace kelpa
