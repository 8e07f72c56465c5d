#pragma once
// Drives a program's frames, as the platform lets it: on the desktop a plain loop, whose frames
// pace themselves (Tarn::Flip waits); in the browser one frame from each of the page's frame
// callbacks, so that the page stays live and a hidden tab costs next to nothing.
#include <kelpa/common/export.hpp>

#include <functional>

namespace kelpa::platform {

struct FrameLoop {
    std::function<bool()> running; // tested before each frame
    std::function<bool()> due;     // whether the next frame may be shown yet; empty: always
    std::function<void()> frame;
    std::function<void()> finish; // runs once running() is false; may be empty
};

// Desktop: runs frame() while running() holds, then finish(), and returns; failures travel up
// to the caller. Browser: returns at once to the page, which calls back for every frame (its
// state must therefore live beyond the caller's stack); how the loop ends (finish() returning,
// an ended program, a failure, reported as runReported reports it) ends the program on the page.
KELPA_API void runFrames(FrameLoop loop);

} // namespace kelpa::platform
