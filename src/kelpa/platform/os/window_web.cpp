// The browser's side of the window: the page's canvas, which has no frame, no display of its own
// and no pointer beyond what SDL reports. Nothing here may block: the page would stop.
#include <kelpa/platform/os/window.hpp>
#include <kelpa/platform/os/window_system.hpp>

#include <SDL2/SDL.h>
#include <emscripten.h>

namespace kelpa::platform {
namespace {

// SDL empties the canvas when its window goes; the page keeps showing the last frame instead,
// above the line that says how the program ended.
// clang-format off
EM_JS(void, keepPicture, (), {
    const c = Module.canvas;
    Module.kelpaPicture = (c && c.width > 0 && c.height > 0)
        ? c.getContext('2d').getImageData(0, 0, c.width, c.height) : null;
});
EM_JS(void, restorePicture, (), {
    const p = Module.kelpaPicture;
    if (!p) return;
    const c = Module.canvas;
    c.width = p.width;
    c.height = p.height;
    c.getContext('2d').putImageData(p, 0, 0);
    Module.kelpaPicture = null;
});
// The page counts the frames that reached the canvas, for whoever watches it.
EM_JS(void, countFrame, (), { Module.kelpaFrames = (Module.kelpaFrames || 0) + 1; });
// clang-format on

} // namespace

namespace window_system {

void decorate(void*) {}

void presented(void*) {
    countFrame();
}

void destroy(void* window) {
    keepPicture();
    SDL_DestroyWindow(static_cast<SDL_Window*>(window));
    restorePicture();
}

void coverDisplay(void*) {}

// A wait would stop the page from delivering the very events it waits for; the page's frame
// loop asks before each frame whether it is due instead (frame_loop_web.cpp).
void waitForEvent(void*, double) {}

bool pointerOnScreen(void*, int32_t&, int32_t&) {
    return false;
}

} // namespace window_system

// The page's files are packaged under /app, as the executable's directory holds them.
std::string appPath() {
    return "/app";
}

} // namespace kelpa::platform
