// Starting video where there is no display, and the signals that end a program with a window.
#include "support/scoped_env.hpp"
#include "support/unused_display.hpp"
#include <kelpa/common/errors.hpp>
#include <kelpa/platform/os/video.hpp>
#include <kelpa/platform/os/window.hpp>

#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <csignal>
#include <unistd.h>

using namespace kelpa;
using namespace kelpa::testing;

// A session without a display: no driver asked for, no X server, no Wayland either.
TEST(VideoStart, WithoutADisplayEndsAtOnceAndNamesWhatItTried) {
    const std::string dead = unusedXDisplay();
    const struct {
        const char* label;
        std::optional<std::string> display;
        std::string named; // what the message says of the display it tried
    } cases[] = {
        {"DISPLAY unset", std::nullopt, "DISPLAY is not set"},
        {"no server at DISPLAY", dead, "\"" + dead + "\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        ScopedEnv env{{"SDL_VIDEODRIVER", std::nullopt},
                      {"DISPLAY", c.display},
                      {"WAYLAND_DISPLAY", std::nullopt},
                      {"XDG_RUNTIME_DIR", std::nullopt}};
        // The message box's own start does not fall back to a driver that draws nowhere either.
        if (platform::tryVideo()) {
            const std::string driver = SDL_GetCurrentVideoDriver();
            ASSERT_TRUE(driver != "offscreen" && driver != "dummy") << "fell back to " << driver;
            GTEST_SKIP() << "a display was found after all: " << driver;
        }

        int status = -1;
        ::testing::internal::CaptureStderr();
        try {
            platform::ensureVideo();
        } catch (const EndProgram& end) {
            status = end.status;
        }
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, 1);
        EXPECT_EQ(err.rfind("No display could be opened", 0), 0u) << err; // the first line
        EXPECT_NE(err.find(c.named), std::string::npos) << err;
        EXPECT_FALSE(SDL_WasInit(SDL_INIT_VIDEO));
    }
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

TEST(VideoStart, AskedForDriverThatDrawsNowhereIsUsed) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    ScopedEnv env{{"SDL_VIDEODRIVER", "offscreen"}, {"DISPLAY", std::nullopt}};
    platform::ensureVideo();
    EXPECT_STREQ(SDL_GetCurrentVideoDriver(), "offscreen");
}

// SIGINT and SIGTERM end the program as they end any other, not as a request to close the
// window (which would end it with status 0), also while it waits for window events.
TEST(VideoStartDeathTest, InterruptAndTerminateEndTheProgramWithTheirSignal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(sig);
        EXPECT_EXIT(
            {
                std::signal(sig, SIG_DFL); // as started from a terminal, whatever ran the test
                platform::Window w("signals");
                w.show();
                w.doEvents();
                std::raise(sig);
                w.waitEvents(0.05);
                w.doEvents();
                _exit(0);
            },
            ::testing::KilledBySignal(sig), "");
    }
}
