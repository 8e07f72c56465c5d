#pragma once
// What the examples share: their command line, keeping the last frame, and a main that turns
// the core's failures into a report and an exit status, as the program's own main does.
//   --frames N      end after N frames with status 0 (without it: when the window is closed)
//   --shot FILE.png save the last frame drawn when the example ends
#include <kelpa/common/errors.hpp>
#include <kelpa/graphics/tarn.hpp>
#include <kelpa/platform/image/image_codec.hpp>
#include <kelpa/platform/os/services.hpp>
#include <kelpa/platform/os/video.hpp>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kelpa::examples {

// Status of a command line that cannot be followed.
inline constexpr int kUsageStatus = 2;

struct Options {
    long frames = 0; // 0: run until the window is closed
    std::string shot;
    std::vector<std::string> files;
};

// Reads --frames N, --shot FILE and up to `maxFiles` file names; anything else prints `usage`
// and ends the program with kUsageStatus.
inline Options parseOptions(int argc, char** argv, std::string_view usage, size_t maxFiles) {
    Options o;
    auto refuse = [&](const std::string& why) {
        std::fprintf(stderr, "%s\nusage: %.*s\n", why.c_str(), static_cast<int>(usage.size()),
                     usage.data());
        throw EndProgram{kUsageStatus};
    };
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool takesValue = arg == "--frames" || arg == "--shot";
        if (takesValue && i + 1 == argc) refuse(arg + " needs a value");
        if (arg == "--frames") {
            const std::string value = argv[++i];
            char* end = nullptr;
            o.frames = std::strtol(value.c_str(), &end, 10);
            if (value.empty() || *end != '\0' || o.frames <= 0)
                refuse("--frames takes a whole number above 0, not '" + value + "'");
        } else if (arg == "--shot") {
            o.shot = argv[++i];
        } else if (arg.starts_with("-")) {
            refuse("unknown option " + arg);
        } else if (o.files.size() == maxFiles) {
            refuse("one file too many: " + arg);
        } else {
            o.files.push_back(arg);
        }
    }
    return o;
}

// Saves what the back buffer holds: the last frame drawn.
inline void saveShot(Tarn& core, const std::string& path) {
    const d3d::Surface& back = core.getDDD()->backBuffer();
    platform::savePng(path, back.words(), back.width, back.height);
}

// Runs the example and returns its exit status: 0, the status the program was ended with (a
// file that cannot be loaded ends it with 1), or 1 after an unhandled failure was reported.
inline int run(const std::function<void()>& body) {
    const int status = platform::runReported(body);
    platform::shutdownVideo(); // every window of the body is gone by now
    return status;
}

} // namespace kelpa::examples
