#pragma once
// What the window needs of the window system beyond SDL, one file per platform: the desktop's
// X11 (window_desktop.cpp) or the browser's page (window_web.cpp). Windows are SDL_Window
// pointers, typed here as void so that SDL's headers stay out of headers.
#include <cstdint>

namespace kelpa::platform::window_system {

// Asks for a fixed dialog frame: move and close, no minimize or maximize.
void decorate(void* window);
// Destroys the SDL window.
void destroy(void* window);
// A frame has reached the screen.
void presented(void* window);
// Puts a full-screen window over its display where no window manager does.
void coverDisplay(void* window);
// Sleeps until an event may have arrived or `seconds` (at most 1) have passed.
void waitForEvent(void* window, double seconds);
// The pointer's position on the screen, asked of the window system; false where it cannot be.
bool pointerOnScreen(void* window, int32_t& x, int32_t& y);

} // namespace kelpa::platform::window_system
