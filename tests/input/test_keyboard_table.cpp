// The keyboard table that checkKey reads is kept by the window's event processing.
#include "input_events.hpp"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>
#include <vector>

using namespace kelpa;
using kelpa::testing::TestWindow;

namespace {

std::set<int> keysDown() {
    std::array<uint8_t, 256> table{};
    EXPECT_TRUE(platform::GetKeyboardState(table.data()));
    std::set<int> down;
    for (int vk = 0; vk < 256; ++vk)
        if (table[static_cast<std::size_t>(vk)] & 0x80) down.insert(vk);
    return down;
}

struct KeyCase {
    SDL_Keycode sdl;
    std::set<int> down; // the virtual-key codes the key sets
};

std::vector<KeyCase> keyCases() {
    std::vector<KeyCase> cases{
        {SDLK_ESCAPE, {0x1B}},       {SDLK_RETURN, {0x0D}},       {SDLK_SPACE, {0x20}},
        {SDLK_TAB, {0x09}},          {SDLK_BACKSPACE, {0x08}},    {SDLK_LEFT, {0x25}},
        {SDLK_UP, {0x26}},           {SDLK_RIGHT, {0x27}},        {SDLK_DOWN, {0x28}},
        {SDLK_LSHIFT, {0x10, 0xA0}}, {SDLK_RSHIFT, {0x10, 0xA1}}, {SDLK_LCTRL, {0x11, 0xA2}},
        {SDLK_RCTRL, {0x11, 0xA3}},  {SDLK_LALT, {0x12, 0xA4}},   {SDLK_RALT, {0x12, 0xA5}},
    };
    for (int i = 0; i < 26; ++i)
        cases.push_back({SDLK_a + i, {'A' + i}});
    for (int i = 0; i < 10; ++i)
        cases.push_back({SDLK_0 + i, {'0' + i}});
    const std::array<SDL_Keycode, 12> f{SDLK_F1, SDLK_F2, SDLK_F3, SDLK_F4,  SDLK_F5,  SDLK_F6,
                                        SDLK_F7, SDLK_F8, SDLK_F9, SDLK_F10, SDLK_F11, SDLK_F12};
    for (int i = 0; i < 12; ++i)
        cases.push_back({f[static_cast<std::size_t>(i)], {0x70 + i}});
    return cases;
}

} // namespace

TEST(KeyboardTable, EventProcessingMapsKeysToVirtualKeyCodes) {
    TestWindow win;
    ASSERT_TRUE(keysDown().empty());
    for (const KeyCase& c : keyCases()) {
        SCOPED_TRACE(SDL_GetKeyName(c.sdl));
        win.pushKey(c.sdl, true);
        win.w.doEvents();
        EXPECT_EQ(keysDown(), c.down);
        win.pushKey(c.sdl, false);
        win.w.doEvents();
        EXPECT_TRUE(keysDown().empty());
    }

    // The generic code stays down while either side is.
    struct Step {
        SDL_Keycode sdl;
        bool press;
        std::set<int> down;
    };
    const std::vector<Step> steps{
        {SDLK_LSHIFT, true, {0x10, 0xA0}},  {SDLK_RSHIFT, true, {0x10, 0xA0, 0xA1}},
        {SDLK_LSHIFT, false, {0x10, 0xA1}}, {SDLK_RSHIFT, false, {}},
        {SDLK_RCTRL, true, {0x11, 0xA3}},   {SDLK_LCTRL, true, {0x11, 0xA2, 0xA3}},
        {SDLK_RCTRL, false, {0x11, 0xA2}},  {SDLK_LALT, true, {0x11, 0xA2, 0x12, 0xA4}},
        {SDLK_LCTRL, false, {0x12, 0xA4}},  {SDLK_LALT, false, {}},
    };
    for (std::size_t s = 0; s < steps.size(); ++s) {
        win.pushKey(steps[s].sdl, steps[s].press);
        win.w.doEvents();
        EXPECT_EQ(keysDown(), steps[s].down) << "step " << s;
    }
}
