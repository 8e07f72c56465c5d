// The window layer against a real X server: an Xvfb of the test's own, SDL's x11 driver in this
// process, and a second connection (the test's) that watches the screen and moves the pointer.
#include "xvfb_session.hpp"

#include "support/doubles.hpp"
#include <kelpa/graphics/tarn.hpp>
#include <kelpa/input/vif.hpp>
#include <kelpa/platform/os/user32.hpp>
#include <kelpa/platform/os/video.hpp>

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>

// Last: Xlib's macros (None, Bool, Status) would clash with names in the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xrandr.h>
#include <X11/keysym.h>

using namespace kelpa;
using namespace std::chrono;
using kelpa::testing::errorOf;
using kelpa::testing::XvfbSession;

namespace {

const std::string kTitle = "window system test";
const Color kRed = colorXrgb(255, 0, 0);

struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Geometry&) const = default;
};

// Lets GoogleTest and the failure messages print a geometry in X's own notation, for example
// 800x600+0+0.
std::ostream& operator<<(std::ostream& o, const Geometry& g) {
    return o << g.width << "x" << g.height << "+" << g.x << "+" << g.y;
}

// SDL's video brought up on the session's display for the test's lifetime.
struct X11Video {
    // The order matters: SDL picks its driver and display when video starts, so video from an
    // earlier test goes down first, the variables are set next, and only then is video brought up
    // again.
    explicit X11Video(const XvfbSession& x) {
        platform::shutdownVideo();
        setenv("DISPLAY", x.name().c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        platform::ensureVideo();
    }
    ~X11Video() {
        platform::shutdownVideo();
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
    }
};

struct WindowSystemTest : ::testing::Test {
    XvfbSession x;
    // A pointer, so that video starts only once SetUp has found the server running.
    std::unique_ptr<X11Video> video;
    void SetUp() override {
        ASSERT_TRUE(x.ok()) << "Xvfb could not be started";
        video = std::make_unique<X11Video>(x);
    }
    // Drops SDL's connection while the server still runs; the fixture's destructor ends the server
    // later.
    void TearDown() override { video.reset(); }

    Display* d() { return x.display(); }
    ::Window root() { return DefaultRootWindow(d()); }

    // The screen's size in its current mode.
    Geometry screen() {
        XRRScreenConfiguration* c = XRRGetScreenInfo(d(), root());
        Rotation r;
        // The result is an index into the list of sizes below; the rotation has to be fetched with
        // it but is not used.
        const SizeID current = XRRConfigCurrentConfiguration(c, &r);
        int n = 0;
        XRRScreenSize* sizes = XRRConfigSizes(c, &n);
        // The sizes belong to the configuration, so they are copied out before it is freed.
        const Geometry g{0, 0, sizes[current].width, sizes[current].height};
        XRRFreeScreenConfigInfo(c);
        return g;
    }

    // Offers one more mode on the screen's output, as a monitor would.
    void offerMode(unsigned w, unsigned h) {
        XRRScreenResources* r = XRRGetScreenResources(d(), root());
        ASSERT_GT(r->noutput, 0);
        std::string name = std::to_string(w) + "x" + std::to_string(h);
        XRRModeInfo m{};
        m.width = w;
        m.height = h;
        // The refresh rate is the dot clock divided by the two totals: for 800x600 that is
        // 40000000 / (1056 * 628), about 60 Hz.
        m.dotClock = 40000000;
        m.hTotal = w + 256;
        m.vTotal = h + 28;
        m.name = name.data();
        m.nameLength = static_cast<unsigned>(name.size());
        const RRMode id = XRRCreateMode(d(), root(), &m);
        XRRAddOutputMode(d(), r->outputs[0], id);
        XRRFreeScreenResources(r);
        // SDL asks over another connection, so the server must have taken in the new mode before
        // this returns.
        XSync(d(), False);
    }

    // Where the window with the test's title is on the screen; empty while it is not shown.
    Geometry placeOf() {
        const ::Window w = x.findWindow(kTitle);
        if (!w) return {};
        XWindowAttributes a;
        ::Window child;
        Geometry g;
        // The window may go after it was found; the session's error handler lets the call fail
        // here instead of ending the process.
        if (!XGetWindowAttributes(d(), w, &a)) return {};
        // The attributes give a position relative to the parent window, so the client area's
        // corner (0, 0) is translated to root coordinates instead.
        XTranslateCoordinates(d(), w, root(), 0, 0, &g.x, &g.y, &child);
        g.width = a.width;
        g.height = a.height;
        return g;
    }

    // Runs the window's events until `done` holds, for at most kPatience.
    bool waitFor(platform::Window& w, const std::function<bool()>& done) {
        // The condition is tested before the clock and before any event is run, so one that
        // already holds succeeds at once. The window's events must run between tests, because mode
        // changes and resizes reach it that way.
        const auto end = steady_clock::now() + kelpa::testing::kPatience;
        while (!done()) {
            if (steady_clock::now() > end) return false;
            w.doEvents();
            std::this_thread::sleep_for(milliseconds(5));
        }
        return true;
    }

    // The colour of a screen pixel.
    uint32_t screenPixel(int px, int py) {
        XImage* img = XGetImage(d(), root(), px, py, 1, 1, AllPlanes, ZPixmap);
        // This has bits above the low 24, so a failed read can equal no masked colour a test
        // expects.
        if (!img) return 0xDEADBEEF;
        const uint32_t c = XGetPixel(img, 0, 0) & 0xFFFFFF;
        XDestroyImage(img);
        return c;
    }

    // How many pixels of a screen rectangle are not `rgb`; -1 when it cannot be read.
    long pixelsOtherThan(const Geometry& g, uint32_t rgb) {
        XImage* img = XGetImage(d(), root(), g.x, g.y, static_cast<unsigned>(g.width),
                                static_cast<unsigned>(g.height), AllPlanes, ZPixmap);
        if (!img) return -1;
        long other = 0;
        for (int py = 0; py < g.height; ++py)
            for (int px = 0; px < g.width; ++px)
                other += (XGetPixel(img, px, py) & 0xFFFFFF) != rgb;
        XDestroyImage(img);
        return other;
    }

    // Clears and presents anew in each round, since a frame presented before the window has
    // settled on the screen may not be seen. A failed assertion here leaves only this helper; the
    // calling test goes on.
    void presentRed(Tarn& tarn, platform::Window& w, int px, int py) {
        ASSERT_TRUE(waitFor(w,
                            [&] {
                                tarn.DisplayClear(kRed);
                                tarn.getDDD()->Present();
                                return screenPixel(px, py) == 0xFF0000u;
                            }))
            << "no red at " << px << "," << py;
    }
};

} // namespace

TEST_F(WindowSystemTest, FullScreenCoversTheScreenInTheNearestModeAndLeavingRestoresIt) {
    offerMode(800, 600);
    const Geometry desktop = screen();
    // The size XvfbSession starts its server with; the added mode must not have switched the
    // screen by itself.
    ASSERT_EQ(desktop, (Geometry{0, 0, 1024, 768}));
    const Geometry covering{0, 0, 800, 600};
    platform::Window w(kTitle);
    {
        Tarn tarn;
        tarn.AutoDxInit(w, 800, 600, vbTrue, vbTrue);
        w.show();
        EXPECT_TRUE(w.isFullScreen());
        ASSERT_TRUE(waitFor(w, [&] { return screen() == covering && placeOf() == covering; }))
            << "screen " << screen() << ", window " << placeOf();
        EXPECT_EQ(tarn.getDDD()->backBuffer().width, 800u);
        presentRed(tarn, w, 0, 0);
        // The last pixel of the mode; with (0, 0) it shows that the picture reaches both opposite
        // corners.
        EXPECT_EQ(screenPixel(799, 599), 0xFF0000u);
    } // the device goes: the desktop comes back, and the window is an ordinary one again
    EXPECT_FALSE(w.isFullScreen());
    EXPECT_TRUE(waitFor(w, [&] { return screen() == desktop; })) << "screen " << screen();
    // The width is 800 in full screen too; x > 0 is what tells the ordinary window from the
    // covering one at the origin.
    EXPECT_TRUE(waitFor(w, [&] { return placeOf().width == 800 && placeOf().x > 0; }))
        << "window " << placeOf();
}

TEST_F(WindowSystemTest, ClosingTheFullScreenWindowRestoresTheDesktop) {
    offerMode(800, 600);
    const Geometry desktop = screen();
    // On the heap, so that it can be destroyed while the Tarn using it is still alive.
    auto w = std::make_unique<platform::Window>(kTitle);
    Tarn tarn;
    tarn.AutoDxInit(*w, 800, 600, vbTrue, vbTrue);
    w->show();
    ASSERT_TRUE(waitFor(*w, [&] { return screen() == (Geometry{0, 0, 800, 600}); }));
    w.reset(); // the device outlives its window
    // waitFor needs a window whose events it can run, and none is left, so the screen is polled
    // directly.
    const auto end = steady_clock::now() + kelpa::testing::kPatience;
    while (screen() != desktop && steady_clock::now() < end)
        std::this_thread::sleep_for(milliseconds(5));
    EXPECT_EQ(screen(), desktop);
    EXPECT_EQ(errorOf([&] { tarn.getDDD()->Present(); }), hrDeviceLost);
}

TEST_F(WindowSystemTest, WithoutAModeOfItsSizeThePictureSitsInTheMiddleOfTheDesktopMode) {
    platform::Window w(kTitle);
    Tarn tarn;
    tarn.AutoDxInit(w, 640, 480, vbTrue, vbTrue);
    w.show();
    const Geometry whole{0, 0, 1024, 768};
    ASSERT_TRUE(waitFor(w, [&] { return placeOf() == whole; })) << "window " << placeOf();
    EXPECT_EQ(screen(), whole);
    EXPECT_EQ(tarn.getDDD()->backBuffer().width, 640u); // the back buffer keeps its size
    presentRed(tarn, w, 512, 384);
    // The margins are (1024 - 640) / 2 = 192 and (768 - 480) / 2 = 144, so the picture spans x 192
    // to 831 and y 144 to 623. The black pixels checked below lie one column outside it.
    EXPECT_EQ(screenPixel(192, 144), 0xFF0000u); // its corners, centred
    EXPECT_EQ(screenPixel(831, 623), 0xFF0000u);
    EXPECT_EQ(screenPixel(191, 144), 0u); // black around it
    EXPECT_EQ(screenPixel(832, 623), 0u);
    EXPECT_EQ(screenPixel(0, 0), 0u);
}

// A frame drawn at once after a present, before the server could have shown the last one if it
// were still reading it, does not reach the screen, whole or in part, before its own present.
TEST_F(WindowSystemTest, AFrameDrawnRightAfterAPresentStaysOffTheScreenUntilItsOwnPresent) {
    platform::Window w(kTitle);
    Tarn tarn;
    tarn.AutoDxInit(w, 320, 240, vbFalse, vbTrue);
    w.show();
    ASSERT_TRUE(waitFor(w, [&] { return placeOf().width == 320; }));
    const Geometry at = placeOf();
    presentRed(tarn, w, at.x, at.y);
    const struct {
        Color shown, next;
    } cases[] = {
        {colorXrgb(0, 0, 255), colorXrgb(0, 255, 0)},
        {colorXrgb(255, 255, 255), colorXrgb(0, 0, 0)},
        {colorXrgb(0, 0, 0), colorXrgb(255, 0, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.next);
        d3d::Device& device = *tarn.getDDD();
        tarn.DisplayClear(c.shown);
        device.Present();
        tarn.DisplayClear(c.next);
        EXPECT_EQ(device.backBuffer().row(0)[0] & 0xFFFFFF, c.next & 0xFFFFFF); // in the memory
        EXPECT_EQ(pixelsOtherThan(at, c.shown & 0xFFFFFF), 0);
        device.Present();
        EXPECT_TRUE(waitFor(w, [&] { return pixelsOtherThan(at, c.next & 0xFFFFFF) == 0; }));
    }
}

TEST_F(WindowSystemTest, CursorReadsWhereAnotherProgramMovedThePointer) {
    platform::Window w(kTitle);
    // The window's size is set in twips and includes its frame; adding the frame leaves a client
    // area of 64 by 48 pixels, which is what placeOf measures.
    w.setWidth((64 + platform::kFrameWidth) * platform::kTwipsPerPixel);
    w.setHeight((48 + platform::kFrameHeight) * platform::kTwipsPerPixel);
    w.show();
    ASSERT_TRUE(waitFor(w, [&] { return placeOf().width == 64; }));
    const Geometry at = placeOf();
    VIF vif;
    vif.checkMouse(w);
    // Offsets from the client area's top left corner. (63, 47) is its last pixel; (-30, 5) lies to
    // the left and (200, -40) above and to the right, and these must be read unclamped, negative
    // values included.
    struct Case {
        int dx, dy;
    };
    // Inside and outside the client area; no event runs between the move and the check.
    for (const Case c : {Case{10, 20}, Case{-30, 5}, Case{63, 47}, Case{200, -40}}) {
        XWarpPointer(d(), 0, root(), 0, 0, 0, 0, at.x + c.dx, at.y + c.dy);
        // The pointer must have moved on the server before checkMouse asks for it over SDL's
        // connection.
        XSync(d(), False);
        vif.checkMouse(w);
        EXPECT_EQ(vif.getMouseX(), c.dx);
        EXPECT_EQ(vif.getMousey(), c.dy);
    }
}

TEST_F(WindowSystemTest, KeysFromTheServerSetTheirCodes) {
    platform::Window w(kTitle);
    w.show();
    ASSERT_TRUE(waitFor(w, [&] { return placeOf().width > 0; }));
    // Faked keys go to the window with the focus, and no window manager runs here to give it. X
    // refuses the focus to a window that is not viewable, hence the wait above.
    XSetInputFocus(d(), x.findWindow(kTitle), RevertToParent, CurrentTime);
    XSync(d(), False);
    struct Case {
        KeySym key;
        // A Windows virtual-key code; for digits and letters it equals the ASCII code of the digit
        // or capital letter.
        int vk;
    };
    int pressed = 0;
    for (const Case c : {Case{XK_semicolon, 0xBA}, Case{XK_bracketleft, 0xDB},
                         Case{XK_apostrophe, 0xDE}, Case{XK_Print, 0x2C}, Case{XK_Super_L, 0x5B},
                         Case{XK_Menu, 0x5D}, Case{XK_Scroll_Lock, 0x91}, Case{XK_F13, 0x7C},
                         Case{XK_2, '2'}, Case{XK_q, 'Q'}, Case{XK_Escape, 0x1B}}) {
        const KeyCode code = XKeysymToKeycode(d(), c.key);
        if (code == 0) continue; // not on this server's keymap
        ++pressed;
        // The top bit of a key's entry says that it is held down. The table is read afresh at each
        // call, so the same test serves for press and release.
        auto down = [&] {
            uint8_t table[256];
            platform::GetKeyboardState(table);
            return (table[c.vk] & 0x80) != 0;
        };
        XTestFakeKeyEvent(d(), code, True, 0);
        XSync(d(), False);
        EXPECT_TRUE(waitFor(w, down)) << XKeysymToString(c.key);
        // Released and seen as released before the next case, so that no key stays held into it.
        XTestFakeKeyEvent(d(), code, False, 0);
        XSync(d(), False);
        EXPECT_TRUE(waitFor(w, [&] { return !down(); })) << XKeysymToString(c.key);
    }
    // At most two of the eleven keys may be absent from the keymap; without this bound, a server
    // that knew none of them would pass.
    EXPECT_GE(pressed, 9);
}
