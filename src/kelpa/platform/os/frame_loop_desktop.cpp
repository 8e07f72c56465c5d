/*
 * Runs the desktop's frames in a blocking loop, without consulting `due`.
 */
#include <kelpa/platform/os/frame_loop.hpp>

namespace kelpa::platform {

void runFrames(FrameLoop loop) {
    while (loop.running())
        loop.frame();
    if (loop.finish) loop.finish();
}

} // namespace kelpa::platform
