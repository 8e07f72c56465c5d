/*
 * Tests how a display is opened: AutoDxInit sizes the window, picks a back buffer format and
 * creates a device, with hardware vertex processing if asked for. When that fails it shows a
 * message and tries software, and the choice sticks for later createDx8Graphic calls.
 * RecordingMessageBox collects the messages and FailingDeviceCreation makes chosen kinds of device
 * fail, so both paths run without a real fault. The last test covers the window size arithmetic
 * alone.
 */
#include "support/core_fixture.hpp"
#include "support/doubles.hpp"

#include <gtest/gtest.h>

#include <SDL2/SDL.h>

using namespace kelpa;
using namespace kelpa::testing;

namespace {
// The long text appears only when wanted hardware processing fails; a plain software request shows
// a shorter one.
const std::string kFallback = "このシステムではハードウェア頂点処理が使用できないため、ソフトウェア"
                              "頂点処理モードに変更します。";
}

TEST(Display, HardwareDeviceOnTheDesktopFormatWithoutMessage) {
    RecordingMessageBox box;
    platform::Window window("t");
    Tarn tarn;
    EXPECT_EQ(tarn.getDDD(), nullptr);
    EXPECT_EQ(tarn.getDDX(), nullptr);
    // The last two arguments are full screen and hardware processing, in that order.
    tarn.AutoDxInit(window, 800, 600, vbFalse, vbTrue);
    EXPECT_TRUE(box.texts.empty());
    // Window sizes are in twips, 15 to a pixel, plus the frame: 800 * 15 + 90 = 12090 wide and 600
    // * 15 + 480 = 9480 high.
    EXPECT_EQ(window.width(), 12090);
    EXPECT_EQ(window.height(), 9480);
    EXPECT_EQ(window.clientWidth(), 800);
    EXPECT_EQ(window.clientHeight(), 600);
    const auto& p = tarn.getDDD()->presentParameters();
    EXPECT_EQ(p.BackBufferWidth, 800u);
    EXPECT_EQ(p.BackBufferHeight, 600u);
    // Read from the adapter, so the next check ties the windowed back buffer to the desktop format
    // and not just to a constant.
    const d3d::DisplayMode desktop =
        d3d::DirectX8().Direct3DCreate()->GetAdapterDisplayMode(d3d::ADAPTER_DEFAULT);
    EXPECT_EQ(p.BackBufferFormat, desktop.Format);
    EXPECT_EQ(p.BackBufferFormat, d3d::FMT_X8R8G8B8);
    // Flags are stored as -1 for true, so comparing them with 1 would fail.
    EXPECT_EQ(p.Windowed, -1);
    EXPECT_EQ(p.EnableAutoDepthStencil, -1);
    EXPECT_EQ(p.AutoDepthStencilFormat, d3d::FMT_D24S8);
    EXPECT_EQ(p.SwapEffect, 1u);
    EXPECT_EQ(p.FullScreen_RefreshRateInHz, 0u);
    EXPECT_EQ(tarn.getDDD()->behaviorFlags(), d3d::CREATE_HARDWARE_VERTEXPROCESSING);
    EXPECT_EQ(tarn.getWidth(), 800);
    EXPECT_EQ(tarn.getHeight(), 600);
    EXPECT_EQ(tarn.getDDD()->backBuffer().width, 800u);
    EXPECT_EQ(tarn.getDDD()->depthStencil().format, d3d::FMT_D24S8);
    // Hardware processing is still wanted: a new device asks for it again, without a message.
    tarn.createDx8Graphic();
    EXPECT_TRUE(box.texts.empty());
    EXPECT_EQ(tarn.getDDD()->behaviorFlags(), d3d::CREATE_HARDWARE_VERTEXPROCESSING);
    // Whatever started video first, presenting stays a memory copy, not a GL upload.
    ASSERT_NE(SDL_GetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION), nullptr);
    EXPECT_STREQ(SDL_GetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION), "0");
}

TEST(Display, FailingHardwareFallsBackToSoftwareOnceWithTheLongMessage) {
    RecordingMessageBox box;
    FailingDeviceCreation creation;
    creation.hardware = true;
    platform::Window window("t");
    Tarn tarn;
    tarn.AutoDxInit(window, 320, 200, vbFalse, vbTrue);
    // Exactly one message: the fallback shows the long text and does not add the short software
    // one.
    ASSERT_EQ(box.texts.size(), 1u);
    EXPECT_EQ(box.texts[0], kFallback);
    EXPECT_EQ(tarn.getDDD()->behaviorFlags(), d3d::CREATE_SOFTWARE_VERTEXPROCESSING);
    EXPECT_EQ(tarn.getDDD()->presentParameters().BackBufferWidth, 320u);

    // Hardware processing is no longer wanted: a new device is a software one, with the short
    // message, even though hardware would work now.
    creation.hardware = false;
    tarn.createDx8Graphic();
    EXPECT_EQ(box.texts, (std::vector<std::string>{kFallback, "ソフトウェアモード"}));
    EXPECT_EQ(tarn.getDDD()->behaviorFlags(), d3d::CREATE_SOFTWARE_VERTEXPROCESSING);
}

TEST(Display, FailingSoftwareAfterTheFallbackTravelsUp) {
    RecordingMessageBox box;
    FailingDeviceCreation creation;
    creation.hardware = creation.software = true;
    platform::Window window("t");
    Tarn tarn;
    // Hardware fails first and leads to the fallback; the software attempt then fails too, and its
    // error reaches the caller because nothing is left to try.
    EXPECT_EQ(errorOf([&] { tarn.AutoDxInit(window, 320, 200, vbFalse, vbTrue); }), hrNotAvailable);
    EXPECT_EQ(box.texts.size(), 1u);
    // No half-made device is kept after the failure.
    EXPECT_EQ(tarn.getDDD(), nullptr);
}

TEST(Display, SoftwareRequestShowsItsMessageFirst) {
    RecordingMessageBox box;
    platform::Window window("t");
    Tarn tarn;
    tarn.AutoDxInit(window, 320, 200, vbFalse, vbFalse);
    ASSERT_EQ(box.texts.size(), 1u);
    EXPECT_EQ(box.texts[0], "ソフトウェアモード");
    EXPECT_EQ(tarn.getDDD()->behaviorFlags(), d3d::CREATE_SOFTWARE_VERTEXPROCESSING);
}

TEST(Display, FullScreenAsksForX8At75Hz) {
    RecordingMessageBox box;
    platform::Window window("t");
    Tarn tarn;
    tarn.AutoDxInit(window, 320, 200, vbTrue, vbTrue);
    const auto& p = tarn.getDDD()->presentParameters();
    // Full screen turns Windowed to 0 and sets a fixed refresh rate, where the windowed case
    // leaves the rate at 0.
    EXPECT_EQ(p.Windowed, 0);
    EXPECT_EQ(p.BackBufferFormat, d3d::FMT_X8R8G8B8);
    EXPECT_EQ(p.FullScreen_RefreshRateInHz, 75u);
}

TEST(Display, SetDisplaySizesInTwipsWithSixteenBitLimits) {
    platform::Window window("t");
    Tarn tarn;
    tarn.setForm(window);
    // The largest client size whose twips still fit in 16 bits: 2178 * 15 + 90 and 2152 * 15 + 480
    // both give 32760.
    tarn.setDisplay(2178, 2152, vbFalse, vbTrue);
    EXPECT_EQ(window.width(), 32760);
    EXPECT_EQ(window.height(), 32760);

    // A fresh window starts at size 0, so any write to it by a failing call shows up.
    platform::Window other("u");
    tarn.setForm(other);
    // 2179 * 15 + 90 = 32775 is past 32767. The order of steps is fixed by the checks below:
    // fields first, then window width, then window height.
    EXPECT_EQ(errorOf([&] { tarn.setDisplay(2179, 100, vbFalse, vbTrue); }), errOverflow);
    EXPECT_EQ(other.width(), 0);      // failed before the window was touched
    EXPECT_EQ(tarn.getWidth(), 2179); // the fields are stored first
    // The width of 100 is fine, but 2153 * 15 + 480 = 32775 overflows, so the call stops halfway
    // with the new width already in place.
    EXPECT_EQ(errorOf([&] { tarn.setDisplay(100, 2153, vbFalse, vbTrue); }), errOverflow);
    EXPECT_EQ(other.width(), 100 * 15 + 90); // the width was set before the height failed
}
