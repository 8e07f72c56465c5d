#include "scene/scene_support.hpp"
#include "support/core_fixture.hpp"
#include "support/doubles.hpp"
#include <kelpa/scene/v_light.hpp>
#include <kelpa/scene/v_mat.hpp>

#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cmath>
#include <cstring>

using namespace kelpa;
using namespace kelpa::testing;

TEST(Frame, ClearFillsTargetAndDepthAndKeepsStencil) {
    CoreFixture core(64, 48);
    for (auto& w : core.device().depthStencil().words())
        w = (123u << 8) | 0x5A; // stencil 0x5A
    core.tarn.DisplayClear(colorArgb(0, 10, 20, 30));
    const auto& ds = core.device().depthStencil();
    for (uint32_t y = 0; y < 48; ++y)
        for (uint32_t x = 0; x < 64; ++x) {
            ASSERT_EQ(core.pixel(x, y), 0x0A141Eu);
            ASSERT_EQ(d3d::depthOf(ds.at(x, y)), d3d::kDepthMax);
            ASSERT_EQ(d3d::stencilOf(ds.at(x, y)), 0x5Au);
        }
    core.tarn.DisplayClear(); // default colour: black
    EXPECT_EQ(core.pixel(5, 5), 0u);

    // A surface someone holds is cleared at once, since its words are read directly.
    const d3d::SurfaceRef held = core.device().GetDepthStencilSurface();
    for (auto& w : held->words())
        w = 7u << 8;
    core.device().Clear(0, nullptr, d3d::CLEAR_ZBUFFER, 0, 0.5f, 0);
    EXPECT_EQ(d3d::depthOf(held->at(3, 3)),
              static_cast<uint32_t>(std::lround(0.5 * d3d::kDepthMax)));
}

TEST(Frame, PresentPutsTheBackBufferInTheWindowSurface) {
    CoreFixture core(64, 48);
    core.tarn.DisplayClear(colorXrgb(200, 100, 50));
    core.device().backBuffer().row(3)[7] = 0xFF0000FF;
    core.device().Present();
    SDL_Surface* s = SDL_GetWindowSurface(SDL_GetWindowFromID(core.window.windowId()));
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->w, 64);
    auto px = [&](int x, int y) {
        Uint32 v;
        std::memcpy(&v, static_cast<uint8_t*>(s->pixels) + y * s->pitch + x * 4, 4);
        Uint8 r, g, b;
        SDL_GetRGB(v, s->format, &r, &g, &b);
        return (uint32_t(r) << 16) | (g << 8) | b;
    };
    EXPECT_EQ(px(0, 0), 0xC86432u);
    EXPECT_EQ(px(7, 3), 0x0000FFu);
}

// A full clear waits until the target is next used; what is written before and after it must
// come out as if it had happened at once.
TEST(Frame, DeferredClearKeepsItsPlaceAmongWrites) {
    CoreFixture core(32, 32);
    const Color red = colorXrgb(255, 0, 0);
    core.tarn.DisplayClear(red);
    core.device().Present();
    EXPECT_EQ(core.pixel(4, 4), 0xFF0000u);
    core.device().backBuffer().row(4)[4] = 0xFF00FF00;
    core.tarn.DisplayClear(red);
    EXPECT_EQ(core.pixel(4, 4), 0xFF0000u);

    core.tarn.DisplayClear(colorXrgb(0, 0, 9));
    core.device().backBuffer().row(7)[7] = 0xFF123456; // after the clear: it stays
    core.device().Present();
    EXPECT_EQ(core.pixel(31, 31), 9u);
    EXPECT_EQ(core.pixel(7, 7), 0x123456u);
}

TEST(Frame, SceneBeginResetsCountersEvenWhenItFails) {
    CoreFixture core(32, 32);
    core.tarn.addNumDrawVertex(10);
    core.tarn.addNumDrawFace(5);
    auto light = std::make_shared<V_Light>();
    light->setPointLight({}, 10, {1, 1, 1, 1}, {}, {}, 1, 0, 0);
    light->setSwitch(vbTrue);
    core.tarn.drawLight({light, light, light});
    const auto mat = std::make_shared<V_Mat>();
    for (int i = 0; i < 2; ++i)
        core.tarn.alphaProcessing(countedMesh(1), mat, nullptr, {}, {1, 1, 1}, {});
    core.device().failCalls(d3d::Call::BeginScene, hrDeviceLost);
    EXPECT_EQ(errorOf([&] { core.tarn.SceneBegin(); }), hrDeviceLost);
    EXPECT_EQ(core.tarn.getNumDrawVertex(), 0);
    EXPECT_EQ(core.tarn.getNumDrawFace(), 0);
    EXPECT_EQ(core.tarn.getNumDrawLight(), 0);
    core.device().startLog();
    core.tarn.drawAlphaProcessing({}); // the translucent queue is empty again
    EXPECT_TRUE(core.device().takeLog().empty());
}

TEST(Frame, CounterOverflowFailsAndKeepsTheCounter) {
    Tarn tarn;
    tarn.addNumDrawVertex(2147483647);
    EXPECT_EQ(errorOf([&] { tarn.addNumDrawVertex(1); }), errOverflow);
    EXPECT_EQ(tarn.getNumDrawVertex(), 2147483647);
    tarn.addNumDrawFace(-5);
    EXPECT_EQ(tarn.getNumDrawFace(), -5);
}

TEST(Frame, LostDeviceAtPresentTravelsUp) {
    FakeClock clock;
    CoreFixture core(32, 32);
    core.device().failCalls(d3d::Call::Present, hrDeviceLost);
    clock.now = 100;
    EXPECT_EQ(errorOf([&] { core.tarn.Flip(); }), hrDeviceLost);
}

TEST(FrameRate, FirstCallOpensASecond) {
    FakeClock clock;
    {
        Tarn tarn;
        clock.now = 3600.25f;
        EXPECT_EQ(tarn.checkFPS(), 0);
        EXPECT_EQ(tarn.getRunTime(), 1);
        EXPECT_EQ(tarn.getFPS(), 1); // never 0: the 1 is stored
        EXPECT_EQ(tarn.getFPS(), 1);
        clock.now = 3600.5f;
        EXPECT_EQ(tarn.checkFPS(), 1); // the stored 1 stays for the rest of the second
        clock.now = 3601.0f;
        EXPECT_EQ(tarn.checkFPS(), 1); // one frame after the call that opened the second
        EXPECT_EQ(tarn.getRunTime(), 2);
    }
    {
        // In the first second after midnight the first call only counts a frame.
        Tarn justAfterMidnight;
        clock.now = 0.5f;
        EXPECT_EQ(justAfterMidnight.checkFPS(), 0);
        EXPECT_EQ(justAfterMidnight.getRunTime(), 0);
        clock.now = 1.0f;
        EXPECT_EQ(justAfterMidnight.checkFPS(), 1);
        EXPECT_EQ(justAfterMidnight.getRunTime(), 1);
    }
}

TEST(FrameRate, CountsCallsOfTheLastWholeSecond) {
    FakeClock clock;
    Tarn tarn;
    for (int i = 0; i < 100; ++i) {
        clock.now = static_cast<float>(500 + i * 0.01);
        tarn.checkFPS();
    }
    clock.now = 501.0f;
    EXPECT_EQ(tarn.checkFPS(), 99);
    EXPECT_EQ(tarn.getRunTime(), 2);

    clock.now = 503.5f; // a frame of 2.5 s counts one new second
    tarn.checkFPS();
    EXPECT_EQ(tarn.getRunTime(), 3);
}

TEST(FrameRate, OverflowsFailAndLeaveTheCountsUnchanged) {
    FakeClock clock;
    Tarn tarn;
    clock.now = 10.0f;
    tarn.checkFPS(); // opens the second
    clock.now = 10.5f;
    for (int i = 0; i < 32767; ++i)
        tarn.checkFPS();
    EXPECT_EQ(errorOf([&] { tarn.checkFPS(); }), errOverflow); // a 32768th frame in one second
    clock.now = 11.0f;
    EXPECT_EQ(tarn.checkFPS(), 32767);
    EXPECT_EQ(tarn.getRunTime(), 2);

    // The run time reads as 16 bits: past 32767 seconds it fails, and the count goes on.
    for (int s = 3; s <= 32767; ++s) {
        clock.now = static_cast<float>(s % 2) + 0.5f; // a new whole second at every call
        tarn.checkFPS();
    }
    EXPECT_EQ(tarn.getRunTime(), 32767);
    clock.now = 5.0f;
    EXPECT_EQ(tarn.checkFPS(), 0);
    EXPECT_EQ(errorOf([&] { tarn.getRunTime(); }), errOverflow);
    clock.now = 6.0f;
    EXPECT_EQ(tarn.checkFPS(), 0);
}

// Two thousand million seconds are out of reach of a test through the clock; the counting
// itself is a plain function.
TEST(FrameRate, RunTimeAtItsLimitFailsAndChangesNothing) {
    FrameRate full{.lastSecond = 10.0f, .frameCount = 7, .fps = 3, .runTime = 2147483647};
    EXPECT_EQ(errorOf([&] { countFrame(full, 11.0f); }), errOverflow);
    EXPECT_EQ(full.lastSecond, 10.0f);
    EXPECT_EQ(full.frameCount, 7);
    EXPECT_EQ(full.fps, 3);
    EXPECT_EQ(full.runTime, 2147483647);
    EXPECT_EQ(countFrame(full, 10.75f), 3); // the same second still counts
    EXPECT_EQ(full.frameCount, 8);
}

TEST(Pacing, SecondFlipWaitsOutTheIntervalRunningEvents) {
    FakeClock clock;
    CoreFixture core(32, 32);
    clock.now = 1000.0f;
    core.tarn.Flip();
    EXPECT_EQ(clock.lastRead, 1000.0f); // the time taken just before the present

    // 4 ms later; each clock read moves a millisecond on. Events pushed meanwhile must run.
    clock.now = 1000.004f;
    clock.stepPerRead = 0.001f;
    int clicks = 0;
    core.window.onMouseDown = [&](int16_t, int16_t, float, float) { ++clicks; };
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.windowID = core.window.windowId();
    SDL_PushEvent(&e);
    const uint64_t presents = core.device().stats.presents;
    core.tarn.Flip();
    EXPECT_EQ(core.device().stats.presents, presents + 1);
    EXPECT_GE(clock.lastRead - 1000.0f, 0.01f);
    EXPECT_LT(clock.lastRead - 1000.0f, 0.014f);
    EXPECT_EQ(clicks, 1);
}

TEST(Pacing, ClockRestartingAtMidnightDoesNotStopFrames) {
    FakeClock clock;
    CoreFixture core(32, 32);
    clock.now = 86399.99f;
    core.tarn.Flip();
    clock.now = 0.001f; // just past midnight: the difference is negative
    core.tarn.Flip();
    EXPECT_EQ(core.device().stats.presents, 2u);
    EXPECT_EQ(clock.lastRead, 0.001f);
}

// The window's memory is lent to one device at a time; a resize takes it back safely.
TEST(Frame, TwoDevicesOnOneWindowAndAResizeKeepTheirPixels) {
    CoreFixture core(32, 32);
    core.tarn.DisplayClear(colorXrgb(1, 2, 3));
    d3d::PresentParameters p = core.device().presentParameters();
    {
        d3d::Device second(p, d3d::CREATE_SOFTWARE_VERTEXPROCESSING, &core.window);
        second.Clear(0, nullptr, d3d::CLEAR_TARGET, colorXrgb(9, 9, 9), 1, 0);
        second.Present();
        EXPECT_EQ(core.pixel(0, 0), 0x010203u); // the first one's words are its own
    }
    core.window.setWidth((40 + platform::kFrameWidth) * platform::kTwipsPerPixel);
    EXPECT_EQ(core.pixel(5, 5), 0x010203u);
    core.device().Present(); // through a copy now
    EXPECT_EQ(core.pixel(5, 5), 0x010203u);
}

// What a frame loop that may not wait (the page's) asks before each frame: the same interval
// as Flip's, with midnight counted as passed.
TEST(Pacing, FlipIsDueOnceTheIntervalHasPassed) {
    FakeClock clock;
    CoreFixture core(32, 32);
    clock.now = 1000.0f;
    core.tarn.Flip();
    const struct {
        float now;
        bool due;
    } cases[] = {{1000.0f, false},   {1000.004f, false}, {1000.0095f, false},
                 {1000.0101f, true}, {1000.5f, true},    {0.002f, true} /* past midnight */};
    for (const auto& c : cases) {
        clock.now = c.now;
        EXPECT_EQ(core.tarn.flipDue(), c.due) << c.now;
    }
    // Once due, Flip presents at once, and the next frame is not due at the same reading.
    clock.now = 1000.02f;
    clock.stepPerRead = 0;
    ASSERT_TRUE(core.tarn.flipDue());
    const uint64_t presents = core.device().stats.presents;
    core.tarn.Flip();
    EXPECT_EQ(core.device().stats.presents, presents + 1);
    EXPECT_FALSE(core.tarn.flipDue());
}
