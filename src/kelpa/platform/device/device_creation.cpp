/*
 * Picks the device-creation service in use: the installed one, else a default that reports no
 * failures.
 */
#include <kelpa/platform/device/device_creation.hpp>

namespace kelpa::platform {
namespace {

struct RealDeviceCreation final : DeviceCreation {
    bool hardwareFails() override { return false; }
    bool softwareFails() override { return false; }
};

RealDeviceCreation realDeviceCreation;
DeviceCreation* deviceCreationInUse = nullptr;

} // namespace

DeviceCreation& deviceCreation() {
    return deviceCreationInUse ? *deviceCreationInUse : realDeviceCreation;
}
// Null brings back the default; the pointer is not owned, so its object must outlive its use here.
void install(DeviceCreation* d) {
    deviceCreationInUse = d;
}
DeviceCreation* installed(DeviceCreation*) {
    return deviceCreationInUse;
}

} // namespace kelpa::platform
