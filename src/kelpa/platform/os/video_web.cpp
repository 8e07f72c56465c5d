/*
 * Gives a web page's answers to the window system's three questions: nothing to prepare, no
 * preferred driver.
 */
#include <kelpa/platform/os/video_system.hpp>

namespace kelpa::platform {

void prepareWindowSystem() {}

const char* preferredDriver() {
    return nullptr;
}

std::string noDisplayText() {
    return "No display could be opened: the page has no canvas SDL could draw on.";
}

} // namespace kelpa::platform
