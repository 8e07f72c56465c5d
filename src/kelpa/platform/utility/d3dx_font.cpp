/*
 * Makes a Font from a device and a GDI handle, shared by reference count.
 */
#include <kelpa/platform/utility/d3dx.hpp>

namespace kelpa::d3d {

FontRef D3DX::CreateFont(const DeviceRef& device, platform::GdiHandle fontHandle) {
    return std::make_shared<Font>(device, fontHandle);
}

} // namespace kelpa::d3d
