#pragma once
// Input arrives as it does in the program: events go through SDL's queue and are taken by the
// window's own event processing; the cursor comes from a stand-in installed for the test.
#include <kelpa/platform/os/user32.hpp>
#include <kelpa/platform/os/window.hpp>

#include <SDL2/SDL.h>

#include <gtest/gtest.h>

namespace kelpa::testing {

// A 64x48 client area, sized as the program sizes its window: outer twips.
struct TestWindow {
    platform::Window w{"t"};
    TestWindow() {
        w.setWidth((64 + 6) * 15);
        w.setHeight((48 + 32) * 15);
        w.show();
        w.doEvents(); // drop what showing the window queued
    }
    platform::POINT origin() {
        platform::POINT p;
        SDL_GetWindowPosition(SDL_GetWindowFromID(w.windowId()), &p.x, &p.y);
        return p;
    }
    // As SDL reports a key of its own keymap: its place and what it types.
    void pushKey(SDL_Keycode key, bool down, Uint16 mod = KMOD_NONE) {
        pushKey(SDL_GetScancodeFromKey(key), key, down, mod);
    }
    void pushKey(SDL_Scancode place, SDL_Keycode key, bool down, Uint16 mod = KMOD_NONE) {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.windowID = w.windowId();
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.scancode = place;
        e.key.keysym.sym = key;
        e.key.keysym.mod = mod;
        ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    }
    void pushButton(Uint8 button) {
        SDL_Event e{};
        e.type = SDL_MOUSEBUTTONDOWN;
        e.button.windowID = w.windowId();
        e.button.button = button;
        e.button.state = SDL_PRESSED;
        e.button.clicks = 1;
        ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    }
};

struct FakeCursor final : platform::CursorSource {
    platform::POINT at;
    FakeCursor() { platform::installCursorSource(this); }
    ~FakeCursor() override { platform::installCursorSource(nullptr); }
    FakeCursor(const FakeCursor&) = delete;
    FakeCursor& operator=(const FakeCursor&) = delete;
    platform::POINT position() override { return at; }
    void moveTo(platform::POINT p) override { at = p; }
};

} // namespace kelpa::testing
