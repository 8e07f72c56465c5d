#pragma once
// What starting video needs of the window system beyond SDL, one file per platform
// (video_desktop.cpp, video_web.cpp).
#include <string>

namespace kelpa::platform {

// Sets up what must be in place before SDL's video starts.
void prepareWindowSystem();
// The video driver to start when none is asked for, or nullptr for SDL's own choice.
const char* preferredDriver();
// Why no display could be opened, for the line the program ends with.
std::string noDisplayText();

} // namespace kelpa::platform
