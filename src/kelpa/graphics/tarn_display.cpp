/*
 * Sizes the window and creates the Direct3D device the rest of the core draws with. AutoDxInit
 * runs the whole sequence: the window is stored, setDisplay records the mode and resizes the
 * window, and createDx8Graphic builds the device from those recorded values. Calling setDisplay
 * alone therefore does not alter an existing device. Hardware vertex processing is tried only on
 * request, with software processing as the fallback.
 */
#include <kelpa/graphics/tarn.hpp>

#include <kelpa/platform/os/services.hpp>

namespace kelpa {

namespace {
constexpr const char* kHardwareFallbackText = "このシステムではハードウェア頂点処理が使用できないた"
                                              "め、ソフトウェア頂点処理モードに変更します。";
constexpr const char* kSoftwareModeText = "ソフトウェアモード";

// The window's outer size in twips for a client area in pixels: Width * 15 + 90 by
// Height * 15 + 480, that is the client area and a frame of 6 by 32 pixels.
constexpr i16 kTwipsPerPixel = platform::kTwipsPerPixel;
constexpr i16 kFrameWidthTwips = platform::kFrameWidth * platform::kTwipsPerPixel;
constexpr i16 kFrameHeightTwips = platform::kFrameHeight * platform::kTwipsPerPixel;
static_assert(kTwipsPerPixel == 15 && kFrameWidthTwips == 90 && kFrameHeightTwips == 480);
} // namespace

d3d::Device& Tarn::device() const {
    // ddd stays empty until createDx8Graphic succeeds, so drawing before that raises error 91
    // instead of dereferencing null.
    if (!ddd) raise(errObjectMissing);
    return *ddd;
}

void Tarn::AutoDxInit(platform::Window& ref, i16 Width, i16 Height, Flag FullScreen,
                      Flag UseHardware) {
    // Must come first: both later steps raise errObjectMissing without a window.
    setForm(ref);
    setDisplay(Width, Height, FullScreen, UseHardware);
    createDx8Graphic();
}

void Tarn::setDisplay(i16 Width, i16 Height, Flag FullScreen, Flag UseHardware) {
    // Stored before any check, so the new values remain even if the call then fails.
    width = Width;
    height = Height;
    fullScreen = FullScreen;
    useHardware = UseHardware;
    if (!form) raise(errObjectMissing);
    // Checked 16-bit arithmetic: a size past 32767 twips fails with an overflow.
    form->setWidth(add16(mul16(Width, kTwipsPerPixel), kFrameWidthTwips));
    // The largest height that fits is 2152 pixels (2152 * 15 + 480 = 32760); 2153 gives 32775 and
    // overflows. By then the width has already been applied.
    form->setHeight(add16(mul16(Height, kTwipsPerPixel), kFrameHeightTwips));
}

void Tarn::createDx8Graphic() {
    if (!form) raise(errObjectMissing);
    // A repeated call reuses dx and d3d, but makes a new utility object and device.
    if (!dx) {
        dx = std::make_shared<d3d::DirectX8>();
        d3d = dx->Direct3DCreate();
    }
    ddx = std::make_shared<d3d::D3DX>();
    displayMode = d3d->GetAdapterDisplayMode(d3d::ADAPTER_DEFAULT);

    d3d::PresentParameters p{};
    p.BackBufferWidth = widen16(width);
    p.BackBufferHeight = widen16(height);
    p.BackBufferCount = 1;
    p.MultiSampleType = d3d::MULTISAMPLE_NONE;
    p.SwapEffect = d3d::SWAPEFFECT_DISCARD;
    p.EnableAutoDepthStencil = -1;
    p.AutoDepthStencilFormat = d3d::FMT_D24S8;
    // Full screen sets its own pixel format and refresh rate, while a window takes the format the
    // desktop is currently using.
    if (fullScreen != vbFalse) {
        p.BackBufferFormat = d3d::FMT_X8R8G8B8;
        p.Windowed = 0;
        p.FullScreen_RefreshRateInHz = 75;
    } else {
        p.BackBufferFormat = displayMode.Format;
        p.Windowed = -1;
    }
    presentParams = p;

    if (useHardware != vbFalse) {
        // Only a RuntimeError leads to the fallback; any other exception leaves the function.
        try {
            const platform::NativeHandle h = form->hWnd();
            ddd = d3d->CreateDevice(d3d::ADAPTER_DEFAULT, d3d::DEVTYPE_HAL, h,
                                    d3d::CREATE_HARDWARE_VERTEXPROCESSING, presentParams);
        } catch (const RuntimeError&) {
            platform::messageBox().show(kHardwareFallbackText);
            const platform::NativeHandle h = form->hWnd();
            ddd = d3d->CreateDevice(d3d::ADAPTER_DEFAULT, d3d::DEVTYPE_HAL, h,
                                    d3d::CREATE_SOFTWARE_VERTEXPROCESSING, presentParams);
            // Cleared only once the software device exists. If that second creation fails too, its
            // error goes to the caller and the flag still reads as requested.
            useHardware = vbFalse;
        }
        return;
    }
    // Reached only when software mode was requested; the hardware branch has returned by now,
    // including after its fallback.
    platform::messageBox().show(kSoftwareModeText);
    const platform::NativeHandle h = form->hWnd();
    ddd = d3d->CreateDevice(d3d::ADAPTER_DEFAULT, d3d::DEVTYPE_HAL, h,
                            d3d::CREATE_SOFTWARE_VERTEXPROCESSING, presentParams);
}

} // namespace kelpa
