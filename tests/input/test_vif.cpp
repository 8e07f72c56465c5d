/*
 * Drives VIF with clicks, key events and a fake cursor and checks what it reports. A click travels
 * from SDL's queue through doEvents to the window's handler, which latches its code in VIF;
 * checkMouse then turns the latch into button states, clears it and reads the cursor, while the
 * getters just return what the last check stored. Keys follow the same order: push, doEvents, then
 * checkKey, which updates the caller's V_Key list. The last test takes the video driver away to
 * see how far each call gets before it fails.
 */
#include <kelpa/input/vif.hpp>

#include "input_events.hpp"
#include "support/doubles.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>
#include <vector>

using namespace kelpa;
using kelpa::testing::errorOf;
using kelpa::testing::FakeCursor;
using kelpa::testing::TestWindow;

namespace {

struct Buttons {
    i16 left, right, center;
    bool operator==(const Buttons&) const = default;
};
Buttons buttonsOf(const VIF& v) {
    return {v.getMouseLeft(), v.getMouseRight(), v.getMouseCenter()};
}

// The window is built, and its first events dropped, before the handler is set, so nothing left
// over from opening it can reach the latch. The handler captures this and needs the fixture to
// stay where it is.
class VIFTest : public ::testing::Test {
  protected:
    VIFTest() {
        // As the main window's button-down event does.
        win.w.onMouseDown = [this](i16 button, i16, float, float) { vif.setMouseButton(button); };
    }
    // The press is latched by the time this returns, because doEvents runs the handler; the states
    // change only at the next checkMouse.
    void click(Uint8 sdlButton) {
        win.pushButton(sdlButton);
        win.w.doEvents();
    }
    TestWindow win;
    FakeCursor cursor;
    VIF vif;
};

} // namespace

TEST_F(VIFTest, NewObjectReadsZeroEverywhere) {
    EXPECT_EQ(vif.getMouseX(), 0);
    EXPECT_EQ(vif.getMousey(), 0);
    EXPECT_EQ(buttonsOf(vif), (Buttons{0, 0, 0}));
}

TEST_F(VIFTest, ClickShowsPressedAtOneCheckOnly) {
    click(SDL_BUTTON_LEFT);
    vif.checkMouse(win.w);
    EXPECT_EQ(buttonsOf(vif), (Buttons{1, 0, 0}));
    EXPECT_EQ(buttonsOf(vif), (Buttons{1, 0, 0})); // reading changes nothing
    vif.checkMouse(win.w);
    EXPECT_EQ(buttonsOf(vif), (Buttons{0, 0, 0}));

    click(SDL_BUTTON_MIDDLE);
    vif.checkMouse(win.w);
    EXPECT_EQ(buttonsOf(vif), (Buttons{0, 0, 1}));
}

TEST_F(VIFTest, ClicksBeforeConsecutiveChecksGiveHeld) {
    click(SDL_BUTTON_LEFT);
    vif.checkMouse(win.w);
    EXPECT_EQ(vif.getMouseLeft(), 1);
    // This press arrives while the state is still 1, so the check moves it to 2. A check without a
    // new click would have given 0, as the last one here does.
    click(SDL_BUTTON_LEFT);
    vif.checkMouse(win.w);
    EXPECT_EQ(vif.getMouseLeft(), 2);
    click(SDL_BUTTON_LEFT);
    vif.checkMouse(win.w);
    EXPECT_EQ(vif.getMouseLeft(), 2);
    vif.checkMouse(win.w);
    EXPECT_EQ(vif.getMouseLeft(), 0);
}

// Both handlers run inside one doEvents, and the second code replaces the first. Were the codes
// combined, left 1 and right 2 would make 3 and show both buttons down.
TEST_F(VIFTest, OnlyTheLastClickBeforeACheckCounts) {
    win.pushButton(SDL_BUTTON_LEFT);
    win.pushButton(SDL_BUTTON_RIGHT);
    win.w.doEvents();
    vif.checkMouse(win.w);
    EXPECT_EQ(buttonsOf(vif), (Buttons{0, 1, 0}));
}

TEST_F(VIFTest, ButtonCodesDecodeAsBitsOneToSeven) {
    struct Case {
        i16 code;
        Buttons down;
    };
    // Bit 1 is left, 2 is right and 4 is center, so 5 shows left and center. Codes outside 0 to 7
    // are not masked: 9 has bit 1 set and still shows no button.
    const std::vector<Case> cases{
        {1, {1, 0, 0}},  {2, {0, 1, 0}},  {3, {1, 1, 0}},  {4, {0, 0, 1}},     {5, {1, 0, 1}},
        {6, {0, 1, 1}},  {7, {1, 1, 1}},  {0, {0, 0, 0}},  {8, {0, 0, 0}},     {9, {0, 0, 0}},
        {15, {0, 0, 0}}, {-1, {0, 0, 0}}, {-8, {0, 0, 0}}, {32767, {0, 0, 0}}, {-32768, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        // A new object for each code starts with no button down, so a press reads 1 and never 2.
        VIF v;
        v.setMouseButton(c.code);
        v.checkMouse(win.w);
        EXPECT_EQ(buttonsOf(v), c.down) << "code " << c.code;
        // The latch is cleared by the check, so the next one sees no button at all.
        v.checkMouse(win.w);
        EXPECT_EQ(buttonsOf(v), (Buttons{0, 0, 0})) << "code " << c.code;
    }
}

TEST_F(VIFTest, CursorIsReadInClientPixelsUnclamped) {
    const platform::POINT o = win.origin();
    struct Case {
        i32 dx, dy;
    };
    // Inside, on the corner, left of and above the client area, and beyond its size.
    for (const Case c : {Case{10, 20}, Case{0, 0}, Case{-5, -7}, Case{100, 300}, Case{63, -1}}) {
        // The fake holds screen pixels and checkMouse subtracts the client origin: origin + (-5,
        // -7) reads back as (-5, -7).
        cursor.at = {o.x + c.dx, o.y + c.dy};
        vif.checkMouse(win.w);
        EXPECT_EQ(vif.getMouseX(), c.dx);
        EXPECT_EQ(vif.getMousey(), c.dy);
    }
}

TEST_F(VIFTest, MoveMouseTakesClientPixelsAndReadsBackAtTheNextCheck) {
    const platform::POINT o = win.origin();
    cursor.at = {o.x + 1, o.y + 2};
    vif.checkMouse(win.w);
    struct Case {
        i16 x, y;
    };
    // The stored position stays at (1, 2) until the next check, wherever the cursor goes. The
    // extreme values need a sum wider than 16 bits: 32767 plus any positive origin no longer fits.
    for (const Case c : {Case{30, 40}, Case{-10, -20}, Case{32767, -32768}}) {
        vif.moveMouse(win.w, c.x, c.y);
        EXPECT_EQ(cursor.at.x, o.x + c.x);
        EXPECT_EQ(cursor.at.y, o.y + c.y);
        EXPECT_EQ(vif.getMouseX(), 1);
        EXPECT_EQ(vif.getMousey(), 2);
    }
    vif.moveMouse(win.w, 30, 40);
    vif.checkMouse(win.w);
    EXPECT_EQ(vif.getMouseX(), 30);
    EXPECT_EQ(vif.getMousey(), 40);
}

TEST_F(VIFTest, HidingAndShowingTheCursorCount) {
    ASSERT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
    // Two hides take the counter from 0 to -2; one show makes it -1, still hidden, and the second
    // brings back 0.
    vif.invisibleMouse();
    vif.invisibleMouse();
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
    vif.visibleMouse();
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
    vif.visibleMouse();
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
    // Shown while the counter is 0 or more: one more show needs one more hide.
    vif.visibleMouse();
    vif.invisibleMouse();
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
    vif.invisibleMouse();
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
    vif.visibleMouse();
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
}

TEST_F(VIFTest, KeysArePressedThenHeldThenUp) {
    std::array<V_Key, 3> keys;
    keys[0].setKey(27);
    keys[1].setKey(38);
    keys[2].setKey(40);
    struct Step {
        std::vector<std::pair<SDL_Keycode, bool>> events;
        std::array<i16, 3> states; // Esc, Up, Down
    };
    // The step without events keeps Up at 2, so a held key needs no repeated event. Left has no
    // binding and changes nothing. By the last step every pressed key has been released.
    const std::vector<Step> steps{
        {{{SDLK_ESCAPE, true}, {SDLK_UP, true}, {SDLK_DOWN, true}}, {1, 1, 1}},
        {{{SDLK_ESCAPE, false}, {SDLK_DOWN, false}}, {0, 2, 0}},
        {{}, {0, 2, 0}},
        {{{SDLK_LEFT, true}}, {0, 2, 0}},
        {{{SDLK_UP, false}, {SDLK_LEFT, false}}, {0, 0, 0}},
        {{{SDLK_UP, true}, {SDLK_DOWN, true}}, {0, 1, 1}},
        {{{SDLK_UP, false}, {SDLK_DOWN, false}}, {0, 0, 0}},
    };
    for (std::size_t s = 0; s < steps.size(); ++s) {
        for (const auto& [key, down] : steps[s].events)
            win.pushKey(key, down);
        win.w.doEvents();
        vif.checkKey(keys);
        const std::array<i16, 3> got{keys[0].getState(), keys[1].getState(), keys[2].getState()};
        EXPECT_EQ(got, steps[s].states) << "step " << s;
    }
}

TEST_F(VIFTest, CheckKeyFailsOnEmptyAndOversizedLists) {
    EXPECT_EQ(errorOf([&] { vif.checkKey({}); }), errSubscript);
    try {
        vif.checkKey({});
    } catch (const RuntimeError& e) {
        EXPECT_STREQ(e.what(), "Subscript out of range");
    }

    win.pushKey(SDLK_UP, true);
    // 32769 bindings have an upper bound of 32768, one more than an i16 holds.
    win.w.doEvents();
    // An upper bound past 16 bits fails before any binding is touched.
    std::vector<V_Key> keys(32769);
    for (V_Key& k : keys)
        k.setKey(38);
    EXPECT_EQ(errorOf([&] { vif.checkKey(keys); }), errOverflow);
    EXPECT_EQ(keys.front().getState(), 0);
    EXPECT_EQ(keys.back().getState(), 0);
    // An upper bound of 32767 updates every binding; only the counter's last step overflows.
    keys.pop_back();
    EXPECT_EQ(errorOf([&] { vif.checkKey(keys); }), errOverflow);
    EXPECT_EQ(keys.front().getState(), 1);
    EXPECT_EQ(keys.back().getState(), 1);
    // With 32767 bindings the counter ends at 32767, which still fits. The state is 2 because the
    // pass that overflowed had already made it 1.
    keys.pop_back();
    EXPECT_EQ(errorOf([&] { vif.checkKey(keys); }), 0);
    EXPECT_EQ(keys.back().getState(), 2);

    win.pushKey(SDLK_UP, false);
    win.w.doEvents();
}

// Without a usable video driver the window cannot be opened, so its handle cannot be read.
TEST(VIFWithoutWindow, AHandleThatCannotBeReadEndsTheCall) {
    // SDL picks its driver when the video subsystem starts, so a running one would ignore the
    // variable set below.
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    const char* was = std::getenv("SDL_VIDEODRIVER");
    // Copied, since setenv may invalidate the pointer getenv returned.
    const std::string driver = was ? was : "";
    setenv("SDL_VIDEODRIVER", "no-such-driver", 1);
    // A destructor puts the variable back however the test body ends.
    struct Restore {
        std::string driver;
        ~Restore() {
            if (driver.empty())
                unsetenv("SDL_VIDEODRIVER");
            else
                setenv("SDL_VIDEODRIVER", driver.c_str(), 1);
        }
    } restore{driver};

    FakeCursor cursor;
    cursor.at = {500, 400};
    platform::Window w("t");
    VIF vif;
    vif.setMouseButton(1);
    // The cursor position is stored before the window handle is needed, and the latch is decoded
    // after it, so the failure falls between the two.
    EXPECT_EQ(errorOf([&] { vif.checkMouse(w); }), hrNotAvailable);
    // The cursor was read in screen pixels; the buttons were left latched.
    EXPECT_EQ(vif.getMouseX(), 500);
    EXPECT_EQ(vif.getMousey(), 400);
    EXPECT_EQ(vif.getMouseLeft(), 0);

    // The move fails before the cursor is touched, as the target cannot be worked out without the
    // window.
    EXPECT_EQ(errorOf([&] { vif.moveMouse(w, 1, 2); }), hrNotAvailable);
    EXPECT_EQ(cursor.at.x, 500);
    EXPECT_EQ(cursor.at.y, 400);

    // Once the window can be opened the latched press is decoded.
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    vif.checkMouse(w);
    EXPECT_EQ(vif.getMouseLeft(), 1);
}
