#pragma once
// The device-creation service: which creations fail, so that the fall-back from hardware to
// software vertex processing can be tried on any machine, and a look at each device made, so
// that a test can make its later calls fail. Installed like the other services.
#include <kelpa/common/export.hpp>
#include <kelpa/platform/os/services.hpp>

namespace kelpa::d3d {
class Device;
}

namespace kelpa::platform {

struct KELPA_API DeviceCreation {
    virtual ~DeviceCreation() = default;
    virtual bool hardwareFails() = 0;
    virtual bool softwareFails() = 0;
    virtual void created(d3d::Device&) {}
};

KELPA_API DeviceCreation& deviceCreation();
KELPA_API void install(DeviceCreation* d);
KELPA_API DeviceCreation* installed(DeviceCreation*);

} // namespace kelpa::platform
