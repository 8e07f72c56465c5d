// Frames from the page's frame callback (requestAnimationFrame): each callback runs one frame
// once it is due, else returns at once, so the page never spins and a hidden tab, which gets no
// callbacks, costs nothing.
#include <kelpa/platform/os/frame_loop.hpp>
#include <kelpa/platform/os/services.hpp>

#include <emscripten.h>

#include <memory>
#include <optional>

namespace kelpa::platform {
namespace {

// The loop lives on the heap: the stack of the call that started it is gone once the page
// calls back.
std::unique_ptr<FrameLoop>& current() {
    static std::unique_ptr<FrameLoop> loop;
    return loop;
}

// One callback: nothing, one frame, or the end of the program with its status.
std::optional<int> step(FrameLoop& loop) {
    try {
        if (!loop.running()) {
            if (loop.finish) loop.finish();
            return 0;
        }
        if (loop.due && !loop.due()) return std::nullopt;
        loop.frame();
        return std::nullopt;
    } catch (...) {
        return reportEnd(std::current_exception());
    }
}

void onFrame(void*) {
    FrameLoop* loop = current().get();
    if (!loop) return;
    const std::optional<int> ended = step(*loop);
    if (!ended) return;
    emscripten_cancel_main_loop();
    // The page shows how the program ended (the shell's onExit) below the last frame, which
    // stays on the canvas; nothing of the program runs after this.
    emscripten_force_exit(*ended);
}

} // namespace

void runFrames(FrameLoop loop) {
    current() = std::make_unique<FrameLoop>(std::move(loop));
    // 0 frames a second: the page's own frame rate. Does not return to the caller.
    emscripten_set_main_loop_arg(onFrame, nullptr, 0, 1);
}

} // namespace kelpa::platform
