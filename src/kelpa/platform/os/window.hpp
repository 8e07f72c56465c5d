#pragma once
// A top-level window over SDL: fixed frame, outer size in twips, a native handle, a device
// context with a font, one label whose font object is shared, and event processing that runs
// the window's handlers. The SDL window is opened on first use, hidden until shown.
#include <kelpa/common/export.hpp>
#include <kelpa/platform/os/gdi.hpp>
#include <kelpa/platform/os/native_handle.hpp>

#include <functional>
#include <optional>
#include <string>

namespace kelpa::platform {

inline constexpr int32_t kTwipsPerPixel = 15;
inline constexpr int32_t kFrameWidth = 6, kFrameHeight = 32; // outer minus client, in pixels

struct Label {
    FontObjectRef font = std::make_shared<FontObject>();
};

class KELPA_API Window {
  public:
    explicit Window(std::string title);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    const std::string& title() const { return title_; }

    // Outer size in twips: (client + frame) * 15.
    void setWidth(int32_t twips);
    void setHeight(int32_t twips);
    int32_t width() const { return widthTwips_; }
    int32_t height() const { return heightTwips_; }
    int32_t clientWidth() const;
    int32_t clientHeight() const;

    // Opens the SDL window if it is not open yet; fails with a platform error when it cannot.
    NativeHandle hWnd();
    bool isOpen() const { return window_ != nullptr; }
    // The window system's id of the window (opening it first), for tests that post events to it.
    uint32_t windowId();
    // Top-left corner of the client area on the screen; false while the window is not open.
    bool clientOrigin(int32_t& x, int32_t& y) const;
    void show();

    // Full-screen: the window covers its display, which is switched to the mode it offers
    // nearest to w x h (at `refreshRate` Hz where it has one). Each enter is matched by one
    // leave; when the last holder leaves, the window is windowed again and the display back in
    // its desktop mode, as it also is when the window goes. Fails with a platform error when
    // the window system refuses.
    void enterFullScreen(uint32_t w, uint32_t h, uint32_t refreshRate);
    void leaveFullScreen();
    bool isFullScreen() const { return fullScreenHolders_ > 0; }

    // The window's font; setting it selects it into the device context.
    void setFont(FontObjectRef f);
    FontObjectRef font() const { return font_; }
    GdiHandle hDC();

    // Runs the handlers of all pending events.
    void doEvents();
    // Waits up to `seconds` for an event to arrive, then runs all pending ones.
    void waitEvents(double seconds);

    // Lends the window surface's own memory, when it holds exactly w x h words of XRGB with no
    // row padding and no one has it yet, so that a back buffer can live in it; nullptr
    // otherwise. `lost` runs before the memory goes away (a resize, the window's end); after
    // it the loan is over. The borrower that is done first gives it back.
    uint32_t* lendFramebuffer(uint32_t w, uint32_t h, std::function<void()> lost);
    void giveBackFramebuffer() { onSurfaceLost_ = nullptr; }
    // Shows what the framebuffer holds.
    void presentFramebuffer();

    // Copies `height` rows of `width` XRGB words to the client area through the window surface.
    void present(const uint32_t* words, uint32_t width, uint32_t height);

    // Handlers, as the form's event procedures.
    std::function<void(int16_t button, int16_t shift, float x, float y)> onMouseDown;
    std::function<void(int16_t& cancel, int16_t unloadMode)> onQueryUnload;
    std::function<void(int16_t& cancel)> onUnload;

  private:
    friend struct WindowEvents; // the event dispatch, in window.cpp
    friend void pointerOnScreen(int32_t& x, int32_t& y);
    void open();
    void applySize();
    void loseSurface();
    void closeRequested();

    std::string title_;
    void* window_ = nullptr; // the window system's window; its type stays inside window.cpp
    int32_t widthTwips_ = 0, heightTwips_ = 0;
    FontObjectRef font_ = std::make_shared<FontObject>();
    GdiHandle dc_ = 0;
    std::function<void()> onSurfaceLost_; // set while the framebuffer is lent
    int fullScreenHolders_ = 0;
    // The surface and picture size whose black borders were last painted: the surface keeps
    // them, so they are painted again only for a new surface or picture size.
    struct Borders {
        const void* pixels = nullptr;
        int surfaceWidth = 0, surfaceHeight = 0, width = 0, height = 0;
        bool operator==(const Borders&) const = default;
    } borders_;
};

// Where the pointer is now, in screen pixels: asked of the window system at each call, so that
// a move that another program made counts at once, not when the pointer device next moves.
KELPA_API void pointerOnScreen(int32_t& x, int32_t& y);

// Looks the window up from its native handle; nullptr for an unknown handle.
KELPA_API Window* windowFromHandle(NativeHandle h);

// The directory that holds the executable, without a trailing separator.
KELPA_API std::string appPath();

} // namespace kelpa::platform
