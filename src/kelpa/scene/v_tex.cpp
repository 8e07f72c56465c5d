/*
 * Loads a texture through the core's D3DX helper and takes references to surfaces of its device.
 * The core is asked for its device at each call.
 */
#include <kelpa/scene/v_tex.hpp>

#include <kelpa/common/color.hpp>
#include <kelpa/graphics/tarn.hpp>
#include <kelpa/platform/os/services.hpp>

namespace kelpa {

void V_Tex::loadTex(Tarn& refTarn, const std::string& path) {
    // D3DX takes a colour key of 0 as no key at all; the full alpha that colorXrgb adds lets black
    // itself be the key.
    const Color colorKey = colorXrgb(0, 0, 0);
    try {
        d3d::DeviceRef device = refTarn.getDDD();
        d3d::D3DXRef ddx = refTarn.getDDX();
        if (!device || !ddx) raise(errObjectMissing);
        texture = ddx->CreateTextureFromFileEx(device, path, 0, 0, 0, 0, d3d::FMT_UNKNOWN,
                                               d3d::POOL_MANAGED, d3d::X_FILTER_BOX,
                                               d3d::X_FILTER_BOX, colorKey);
    } catch (const std::exception&) { // the runtime's errors and running out of memory alike
        raiseLoadError(path);
    }
}

void V_Tex::setTex(Tarn& refTarn, const std::string& path) {
    try {
        loadTex(refTarn, path);
    } catch (const LoadError& e) {
        platform::endWithMessage("Unfound: " + path, e.reason());
    }
}

void V_Tex::setBackBuffer(Tarn& refTarn) {
    d3d::DeviceRef device = refTarn.getDDD();
    if (!device) raise(errObjectMissing);
    // This is whatever target is bound at the moment, so call it before switching to another one.
    backBuffer = device->GetRenderTarget();
    d3d::DeviceRef again = refTarn.getDDD();
    stencilBuffer = again->GetDepthStencilSurface();
}

} // namespace kelpa
