#pragma once
// The name of an X display that no server holds: neither its socket nor its lock file exists.
#include <filesystem>
#include <string>

namespace kelpa::testing {

inline std::string unusedXDisplay() {
    for (int n = 900;; ++n) {
        const std::string number = std::to_string(n);
        if (!std::filesystem::exists("/tmp/.X11-unix/X" + number) &&
            !std::filesystem::exists("/tmp/.X" + number + "-lock"))
            return ":" + number;
    }
}

} // namespace kelpa::testing
