// X errors once video is up: an event the server refuses for a window already gone (SDL's own
// wake-up at a close) is no reason to end the program; any other error still ends it as Xlib
// does by default, with status 1.
#include "xvfb_session.hpp"
#include <kelpa/platform/os/video.hpp>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace kelpa::testing;

namespace {

// In the child process of a death test: Xlib's default handler before video starts.
void afterVideo(const std::string& display, MissingWindowRequest r) {
    useXlibsDefaultErrorHandler();
    if (!kelpa::platform::tryVideo()) std::exit(3);
    requestOnAMissingWindow(display, r);
    std::exit(0);
}

} // namespace

TEST(XErrors, ARefusedEventForAGoneWindowIsIgnoredAndOtherErrorsStillEndTheProgram) {
    XvfbSession x;
    ASSERT_TRUE(x.ok()) << "Xvfb could not be started";
    EXPECT_EXIT(afterVideo(x.name(), MissingWindowRequest::sendEvent), ::testing::ExitedWithCode(0),
                "");
    EXPECT_EXIT(afterVideo(x.name(), MissingWindowRequest::map), ::testing::ExitedWithCode(1),
                "BadWindow");
}
