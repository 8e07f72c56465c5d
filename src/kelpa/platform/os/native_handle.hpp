#pragma once
// The number that names a window to the layers above the window system.
#include <cstdint>

namespace kelpa::platform {
using NativeHandle = uintptr_t;
}
