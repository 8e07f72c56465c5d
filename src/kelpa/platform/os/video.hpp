#pragma once
// Starts SDL's video once, with the hints every part of the platform relies on. Whoever needs
// video first calls this; no other place initialises it.
#include <cstdint>
#include <kelpa/common/export.hpp>

namespace kelpa::platform {

// SDL's drivers that draw nowhere (offscreen, dummy) are used only when SDL_VIDEODRIVER names
// them. Without a display the program ends with a message that names the display it tried;
// a driver that was asked for and cannot start raises a platform error. Once video runs, a
// lost X connection ends the program with a message, and SIGINT and SIGTERM end it as they
// end any program.
KELPA_API void ensureVideo();
// The same, but reports failure instead of ending (for the message box, which must not fail).
KELPA_API bool tryVideo();
// Whether the video driver running draws nowhere (offscreen, dummy), or none runs.
KELPA_API bool videoDrawsNowhere();
// Ends the window system's side of the program: every window must be gone by then.
KELPA_API void shutdownVideo();

// How the desktop's pixels are laid out.
enum class PixelLayout { xrgb32, argb32, rgb24 };

struct DesktopMode {
    uint32_t width = 0, height = 0, refreshRate = 0;
    PixelLayout layout = PixelLayout::xrgb32;
};
// The first display's desktop mode; raises a platform error when it cannot be read.
KELPA_API DesktopMode desktopMode();

} // namespace kelpa::platform
