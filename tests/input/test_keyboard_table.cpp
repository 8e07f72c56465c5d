// The keyboard table that checkKey reads is kept by the window's event processing.
#include "input_events.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <vector>

using namespace kelpa;
using kelpa::testing::TestWindow;

namespace {

// Returns the full set of codes that are down, so a test comparing it fails on an extra code as
// well as on a missing one. Only the top bit, 0x80, counts as down; the other bits of each entry
// are masked off.
std::set<int> keysDown() {
    std::array<uint8_t, 256> table{};
    EXPECT_TRUE(platform::GetKeyboardState(table.data()));
    std::set<int> down;
    for (int vk = 0; vk < 256; ++vk)
        if (table[static_cast<std::size_t>(vk)] & 0x80) down.insert(vk);
    return down;
}

// The set holds more than one code for a modifier: left Shift must set both the generic 0x10 and
// its own side's 0xA0.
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
    // SDL's letter keycodes are the lower-case ASCII letters in order, while the virtual-key codes
    // are the upper-case ones: i = 1 pairs SDLK_b with 'B', 0x42.
    for (int i = 0; i < 26; ++i)
        cases.push_back({SDLK_a + i, {'A' + i}});
    for (int i = 0; i < 10; ++i)
        cases.push_back({SDLK_0 + i, {'0' + i}});
    // The position in this array gives the code, so the order matters: SDLK_F5 at index 4 expects
    // 0x70 + 4 = 0x74.
    const std::array<SDL_Keycode, 12> f{SDLK_F1, SDLK_F2, SDLK_F3, SDLK_F4,  SDLK_F5,  SDLK_F6,
                                        SDLK_F7, SDLK_F8, SDLK_F9, SDLK_F10, SDLK_F11, SDLK_F12};
    for (int i = 0; i < 12; ++i)
        cases.push_back({f[static_cast<std::size_t>(i)], {0x70 + i}});
    return cases;
}

} // namespace

// Presses and releases each key alone, then runs overlapping modifiers. The events keep the
// default KMOD_NONE even while Shift, Ctrl or Alt is held, so the expected codes have to come from
// the key events themselves and not from their modifier field.
TEST(KeyboardTable, EventProcessingMapsKeysToVirtualKeyCodes) {
    TestWindow win;
    // The comparisons below are against the whole table, so a code already down here would spoil
    // them all; hence an assertion that ends the test.
    ASSERT_TRUE(keysDown().empty());
    for (const KeyCase& c : keyCases()) {
        SCOPED_TRACE(SDL_GetKeyName(c.sdl));
        win.pushKey(c.sdl, true);
        // Pushing only queues the event. The table is read after doEvents has taken it, both here
        // and for the release.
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
        // The whole table expected after this step, not just what the step changes.
        std::set<int> down;
    };
    // Each step builds on the one before, so the order is fixed. With both Shifts down, releasing
    // the left drops 0xA0 but leaves 0x10 because 0xA1 is still held; releasing the right then
    // clears both. The later steps overlap Ctrl with Alt to show that neither pair disturbs the
    // other, and the last one leaves the table empty.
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

namespace {

// Names a key by its position and expects a single code. Shift, Ctrl and Alt set two codes each,
// so they are left to keyCases.
struct PlaceCase {
    SDL_Scancode place;
    int vk;
};

// Every key of a PC keyboard (104/105 keys, F13-F24, the browser, media and launch keys, the
// Japanese, Korean and Brazilian extra keys), as SDL's own keymap types it, with Num Lock on.
std::vector<PlaceCase> pcKeys() {
    // A code may occur twice: Return and keypad Enter both give 0x0D. This works because the test
    // holds one key at a time.
    std::vector<PlaceCase> cases{
        {SDL_SCANCODE_BACKSPACE, 0x08},
        {SDL_SCANCODE_TAB, 0x09},
        {SDL_SCANCODE_CLEAR, 0x0C},
        {SDL_SCANCODE_RETURN, 0x0D},
        {SDL_SCANCODE_KP_ENTER, 0x0D},
        {SDL_SCANCODE_PAUSE, 0x13},
        {SDL_SCANCODE_CAPSLOCK, 0x14},
        {SDL_SCANCODE_LANG1, 0x15},
        {SDL_SCANCODE_LANG2, 0x19},
        {SDL_SCANCODE_ESCAPE, 0x1B},
        {SDL_SCANCODE_INTERNATIONAL4, 0x1C},
        {SDL_SCANCODE_INTERNATIONAL5, 0x1D},
        {SDL_SCANCODE_SPACE, 0x20},
        {SDL_SCANCODE_PAGEUP, 0x21},
        {SDL_SCANCODE_PAGEDOWN, 0x22},
        {SDL_SCANCODE_END, 0x23},
        {SDL_SCANCODE_HOME, 0x24},
        {SDL_SCANCODE_LEFT, 0x25},
        {SDL_SCANCODE_UP, 0x26},
        {SDL_SCANCODE_RIGHT, 0x27},
        {SDL_SCANCODE_DOWN, 0x28},
        {SDL_SCANCODE_PRINTSCREEN, 0x2C},
        {SDL_SCANCODE_INSERT, 0x2D},
        {SDL_SCANCODE_DELETE, 0x2E},
        {SDL_SCANCODE_HELP, 0x2F},
        {SDL_SCANCODE_LGUI, 0x5B},
        {SDL_SCANCODE_RGUI, 0x5C},
        {SDL_SCANCODE_APPLICATION, 0x5D},
        {SDL_SCANCODE_SLEEP, 0x5F},
        {SDL_SCANCODE_KP_MULTIPLY, 0x6A},
        {SDL_SCANCODE_KP_PLUS, 0x6B},
        {SDL_SCANCODE_KP_MINUS, 0x6D},
        {SDL_SCANCODE_KP_PERIOD, 0x6E},
        {SDL_SCANCODE_KP_DIVIDE, 0x6F},
        {SDL_SCANCODE_NUMLOCKCLEAR, 0x90},
        {SDL_SCANCODE_SCROLLLOCK, 0x91},
        {SDL_SCANCODE_AC_BACK, 0xA6},
        {SDL_SCANCODE_AC_FORWARD, 0xA7},
        {SDL_SCANCODE_AC_REFRESH, 0xA8},
        {SDL_SCANCODE_AC_STOP, 0xA9},
        {SDL_SCANCODE_AC_SEARCH, 0xAA},
        {SDL_SCANCODE_AC_BOOKMARKS, 0xAB},
        {SDL_SCANCODE_AC_HOME, 0xAC},
        {SDL_SCANCODE_AUDIOMUTE, 0xAD},
        {SDL_SCANCODE_VOLUMEDOWN, 0xAE},
        {SDL_SCANCODE_VOLUMEUP, 0xAF},
        {SDL_SCANCODE_AUDIONEXT, 0xB0},
        {SDL_SCANCODE_AUDIOPREV, 0xB1},
        {SDL_SCANCODE_AUDIOSTOP, 0xB2},
        {SDL_SCANCODE_AUDIOPLAY, 0xB3},
        {SDL_SCANCODE_MAIL, 0xB4},
        {SDL_SCANCODE_MEDIASELECT, 0xB5},
        {SDL_SCANCODE_COMPUTER, 0xB6},
        {SDL_SCANCODE_CALCULATOR, 0xB7},
        {SDL_SCANCODE_SEMICOLON, 0xBA},
        {SDL_SCANCODE_EQUALS, 0xBB},
        {SDL_SCANCODE_COMMA, 0xBC},
        {SDL_SCANCODE_MINUS, 0xBD},
        {SDL_SCANCODE_PERIOD, 0xBE},
        {SDL_SCANCODE_SLASH, 0xBF},
        {SDL_SCANCODE_GRAVE, 0xC0},
        {SDL_SCANCODE_INTERNATIONAL1, 0xC1},
        {SDL_SCANCODE_KP_COMMA, 0xC2},
        {SDL_SCANCODE_LEFTBRACKET, 0xDB},
        {SDL_SCANCODE_BACKSLASH, 0xDC},
        {SDL_SCANCODE_RIGHTBRACKET, 0xDD},
        {SDL_SCANCODE_APOSTROPHE, 0xDE},
        {SDL_SCANCODE_NONUSBACKSLASH, 0xE2},
    };
    for (int i = 0; i < 26; ++i)
        cases.push_back({static_cast<SDL_Scancode>(SDL_SCANCODE_A + i), 'A' + i});
    // SDL's digit scancodes run from 1 to 9 with 0 after them, whereas the character codes start
    // at '0'. The loop therefore stops at 9 and 0 gets an entry of its own; the keypad digits
    // below are split for the same reason.
    for (int i = 0; i < 9; ++i)
        cases.push_back({static_cast<SDL_Scancode>(SDL_SCANCODE_1 + i), '1' + i});
    cases.push_back({SDL_SCANCODE_0, '0'});
    cases.push_back({SDL_SCANCODE_KP_0, 0x60});
    // Keypad 7 is i = 6 and expects 0x61 + 6 = 0x67. These codes hold only with Num Lock on.
    for (int i = 0; i < 9; ++i)
        cases.push_back({static_cast<SDL_Scancode>(SDL_SCANCODE_KP_1 + i), 0x61 + i});
    for (int i = 0; i < 12; ++i)
        cases.push_back({static_cast<SDL_Scancode>(SDL_SCANCODE_F1 + i), 0x70 + i});
    // The codes run straight on from F12's 0x7B, but SDL's scancodes for F13 and above do not
    // follow F12's, so they need a second loop.
    for (int i = 0; i < 12; ++i)
        cases.push_back({static_cast<SDL_Scancode>(SDL_SCANCODE_F13 + i), 0x7C + i});
    return cases;
}

} // namespace

// Sends every event with KMOD_NUM, without which the keypad digits would give navigation codes
// instead of 0x60 to 0x69. Requiring an empty table after each release keeps one stuck key from
// being blamed on the next.
TEST(KeyboardTable, EveryKeyOfAPcKeyboardSetsItsCode) {
    TestWindow win;
    std::set<int> seen;
    for (const PlaceCase& c : pcKeys()) {
        SCOPED_TRACE(SDL_GetScancodeName(c.place));
        const SDL_Keycode key = SDL_GetKeyFromScancode(c.place);
        win.pushKey(c.place, key, true, KMOD_NUM);
        win.w.doEvents();
        EXPECT_EQ(keysDown(), std::set<int>{c.vk});
        win.pushKey(c.place, key, false, KMOD_NUM);
        win.w.doEvents();
        EXPECT_TRUE(keysDown().empty());
        // Records the code the table expects, not the one observed. The checks after the loop thus
        // guard against entries being dropped from pcKeys, while the mapping itself is checked
        // above.
        seen.insert(c.vk);
    }
    // The codes that had no key before: OEM punctuation, the locks, Print Screen, the Windows
    // and Apps keys, F13 and above.
    for (int vk : {0xBA, 0xBB, 0xBC, 0xBD, 0xBE, 0xBF, 0xC0, 0xDB, 0xDC, 0xDD, 0xDE, 0x90, 0x91,
                   0x2C, 0x5B, 0x5C, 0x5D})
        EXPECT_TRUE(seen.count(vk)) << std::hex << vk;
    // 0x7C to 0x87 are the twelve codes of F13 to F24.
    for (int vk = 0x7C; vk <= 0x87; ++vk)
        EXPECT_TRUE(seen.count(vk)) << std::hex << vk;
}

TEST(KeyboardTable, NumLockAndCtrlChangeTheCodeAndTheReleaseClearsWhatThePressSet) {
    struct Case {
        SDL_Scancode place;
        Uint16 mod;
        int vk;
    };
    // Keypad 7 is Home (0x24) without Num Lock and 0x67 with it, while keypad plus stays 0x6B even
    // without it. Ctrl turns Pause from 0x13 into 0x03.
    const std::vector<Case> cases{
        {SDL_SCANCODE_KP_7, KMOD_NONE, 0x24},      {SDL_SCANCODE_KP_8, KMOD_NONE, 0x26},
        {SDL_SCANCODE_KP_5, KMOD_NONE, 0x0C},      {SDL_SCANCODE_KP_0, KMOD_NONE, 0x2D},
        {SDL_SCANCODE_KP_PERIOD, KMOD_NONE, 0x2E}, {SDL_SCANCODE_KP_3, KMOD_NONE, 0x22},
        {SDL_SCANCODE_KP_7, KMOD_NUM, 0x67},       {SDL_SCANCODE_KP_PLUS, KMOD_NONE, 0x6B},
        {SDL_SCANCODE_PAUSE, KMOD_LCTRL, 0x03},    {SDL_SCANCODE_PAUSE, KMOD_NONE, 0x13},
    };
    // Calls the translation directly, with no window or queue, so a failure here lies in the
    // mapping and not in the table keeping.
    for (const Case& c : cases)
        EXPECT_EQ(platform::virtualKeyOf(c.place, SDL_GetKeyFromScancode(c.place), c.mod), c.vk)
            << SDL_GetScancodeName(c.place) << " mod " << c.mod;

    // Num Lock turned on while keypad 7 is held: its release still clears Home.
    TestWindow win;
    win.pushKey(SDL_SCANCODE_KP_7, SDLK_KP_7, true, KMOD_NONE);
    win.w.doEvents();
    EXPECT_EQ(keysDown(), std::set<int>{0x24});
    // Translated afresh with Num Lock on, this release would mean 0x67 and leave 0x24 down for
    // good. The release has to clear the code that the press set.
    win.pushKey(SDL_SCANCODE_KP_7, SDLK_KP_7, false, KMOD_NUM);
    win.w.doEvents();
    EXPECT_TRUE(keysDown().empty());
}

namespace {

// A layout as a table of what its keys type where they differ from SDL's own keymap.
struct Layout {
    const char* name;
    std::vector<std::pair<SDL_Scancode, SDL_Keycode>> types;
    std::vector<std::pair<SDL_Scancode, int>> expect; // codes this layout must give
    // The returned function holds a pointer to this Layout, so the Layout must stay alive and in
    // place while the function is used. Both returns cast to int32_t because a lambda's deduced
    // return type must be the same in each.
    platform::KeyOfScancode keyOf() const {
        return [this](int32_t s) {
            for (const auto& [place, key] : types)
                if (place == s) return static_cast<int32_t>(key);
            return static_cast<int32_t>(SDL_GetKeyFromScancode(static_cast<SDL_Scancode>(s)));
        };
    }
};

// Lists 48 places: 26 letters, 10 digits and 12 punctuation keys. These are the keys whose typed
// characters the layouts below move about.
std::vector<SDL_Scancode> layoutPlaces() {
    std::vector<SDL_Scancode> p;
    for (int s = SDL_SCANCODE_A; s <= SDL_SCANCODE_0; ++s) // the letters, then the digit row
        p.push_back(static_cast<SDL_Scancode>(s));
    for (SDL_Scancode s :
         {SDL_SCANCODE_MINUS, SDL_SCANCODE_EQUALS, SDL_SCANCODE_LEFTBRACKET,
          SDL_SCANCODE_RIGHTBRACKET, SDL_SCANCODE_BACKSLASH, SDL_SCANCODE_SEMICOLON,
          SDL_SCANCODE_APOSTROPHE, SDL_SCANCODE_GRAVE, SDL_SCANCODE_COMMA, SDL_SCANCODE_PERIOD,
          SDL_SCANCODE_SLASH, SDL_SCANCODE_NONUSBACKSLASH})
        p.push_back(s);
    return p;
}

} // namespace

// Checks two things per layout: the 48 places give 48 different non-zero codes, and selected
// places give the exact code listed. On AZERTY the semicolon place types 'm' and takes 'M', so the
// M place, which types a comma, gets the freed 0xBA. The comma place keeps 0xBC although it types
// a semicolon.
TEST(KeyboardLayouts, LettersFollowTheLayoutAndEveryOtherKeyKeepsACodeOfItsOwn) {
    using S = SDL_Scancode;
    // Russian must stay last, since the code below completes the last entry. In the chain layout
    // the Q place loses 'Q' to X, X loses 'X' to B, and B loses 'B' to the apostrophe place, whose
    // own 0xDE is then free and goes to Q.
    const std::vector<Layout> layouts{
        {"US", {}, {{SDL_SCANCODE_Q, 'Q'}, {SDL_SCANCODE_SEMICOLON, 0xBA}, {SDL_SCANCODE_2, '2'}}},
        {"French AZERTY",
         {{SDL_SCANCODE_Q, 'a'},           {SDL_SCANCODE_A, 'q'},
          {SDL_SCANCODE_W, 'z'},           {SDL_SCANCODE_Z, 'w'},
          {SDL_SCANCODE_SEMICOLON, 'm'},   {SDL_SCANCODE_M, ','},
          {SDL_SCANCODE_COMMA, ';'},       {SDL_SCANCODE_PERIOD, ':'},
          {SDL_SCANCODE_SLASH, '!'},       {SDL_SCANCODE_1, '&'},
          {SDL_SCANCODE_2, 0xE9},          {SDL_SCANCODE_3, '"'},
          {SDL_SCANCODE_0, 0xE0},          {SDL_SCANCODE_MINUS, ')'},
          {SDL_SCANCODE_GRAVE, 0xB2},      {SDL_SCANCODE_APOSTROPHE, 0xF9},
          {SDL_SCANCODE_LEFTBRACKET, '^'}, {SDL_SCANCODE_RIGHTBRACKET, '$'},
          {SDL_SCANCODE_BACKSLASH, '*'},   {SDL_SCANCODE_NONUSBACKSLASH, '<'}},
         {{SDL_SCANCODE_Q, 'A'},
          {SDL_SCANCODE_A, 'Q'},
          {SDL_SCANCODE_SEMICOLON, 'M'},
          {SDL_SCANCODE_M, 0xBA},
          {SDL_SCANCODE_COMMA, 0xBC},
          {SDL_SCANCODE_2, '2'},
          {SDL_SCANCODE_0, '0'}}},
        {"German QWERTZ",
         {{SDL_SCANCODE_Y, 'z'},
          {SDL_SCANCODE_Z, 'y'},
          {SDL_SCANCODE_MINUS, 0xDF},
          {SDL_SCANCODE_LEFTBRACKET, 0xFC},
          {SDL_SCANCODE_SEMICOLON, 0xF6},
          {SDL_SCANCODE_APOSTROPHE, 0xE4},
          {SDL_SCANCODE_RIGHTBRACKET, '+'},
          {SDL_SCANCODE_BACKSLASH, '#'},
          {SDL_SCANCODE_SLASH, '-'},
          {SDL_SCANCODE_GRAVE, '^'},
          {SDL_SCANCODE_EQUALS, 0xB4}},
         {{SDL_SCANCODE_Y, 'Z'},
          {SDL_SCANCODE_Z, 'Y'},
          {SDL_SCANCODE_LEFTBRACKET, 0xDB},
          {SDL_SCANCODE_SLASH, 0xBF}}},
        {"letters moved along a chain, as Dvorak moves them",
         {{SDL_SCANCODE_Q, '\''},
          {SDL_SCANCODE_X, 'q'},
          {SDL_SCANCODE_B, 'x'},
          {SDL_SCANCODE_APOSTROPHE, 'b'}},
         {{SDL_SCANCODE_Q, 0xDE}, {SDL_SCANCODE_X, 'Q'}, {SDL_SCANCODE_APOSTROPHE, 'B'}}},
        {"Russian",
         {{SDL_SCANCODE_Q, 0x439},
          {SDL_SCANCODE_W, 0x446},
          {SDL_SCANCODE_E, 0x443},
          {SDL_SCANCODE_A, 0x444},
          {SDL_SCANCODE_S, 0x44B},
          {SDL_SCANCODE_F, 0x430},
          {SDL_SCANCODE_LEFTBRACKET, 0x445},
          {SDL_SCANCODE_SEMICOLON, 0x436},
          {SDL_SCANCODE_COMMA, 0x431},
          {SDL_SCANCODE_PERIOD, 0x44E},
          {SDL_SCANCODE_SLASH, '.'}},
         {{SDL_SCANCODE_Q, 'Q'},
          {SDL_SCANCODE_F, 'F'},
          {SDL_SCANCODE_SEMICOLON, 0xBA},
          {SDL_SCANCODE_COMMA, 0xBC}}},
    };
    // The letter keys of Russian not named above type other Cyrillic letters.
    std::vector<Layout> all = layouts;
    // Adds 0x454 to 0x46D for the letter places without an entry, clear of the values named above.
    // Otherwise keyOf would fall back to SDL's keymap for them and the layout would be partly
    // Latin. With no Latin letter typed, the expected 'Q' and 'F' can come only from the keys'
    // places.
    for (int s = SDL_SCANCODE_A; s <= SDL_SCANCODE_Z; ++s) {
        auto& t = all.back().types;
        if (std::none_of(t.begin(), t.end(), [&](const auto& p) { return p.first == s; }))
            t.push_back({static_cast<S>(s), 0x450 + s});
    }
    for (const Layout& l : all) {
        SCOPED_TRACE(l.name);
        // Taken only once all is complete, because it refers to this element and its list of typed
        // keys.
        const platform::KeyOfScancode keyOf = l.keyOf();
        std::set<int> codes;
        for (const SDL_Scancode s : layoutPlaces()) {
            // Passing keyOf as well as the key's own character lets the translation ask what other
            // places type, which it needs to tell whether a letter code is already taken
            // elsewhere.
            const int vk = platform::virtualKeyOf(s, keyOf(s), KMOD_NUM, keyOf);
            EXPECT_NE(vk, 0) << SDL_GetScancodeName(s);
            // insert reports false in second when the code is already in the set, meaning two
            // places of one layout share it.
            EXPECT_TRUE(codes.insert(vk).second) << SDL_GetScancodeName(s) << " repeats " << vk;
        }
        for (const auto& [s, vk] : l.expect)
            EXPECT_EQ(platform::virtualKeyOf(s, keyOf(s), KMOD_NUM, keyOf), vk)
                << SDL_GetScancodeName(s);
    }
}
