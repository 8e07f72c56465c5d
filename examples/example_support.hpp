#pragma once
// What the examples share: their command line, keeping the last frame, and a main that turns
// the core's failures into a plain message and an exit status.
//   --frames N      end after N frames with status 0 (without it: when the window is closed)
//   --shot FILE.png save the last frame drawn when the example ends, as a PNG
//   --help, -h      print the usage and end with status 0
#include <kelpa/common/errors.hpp>
#include <kelpa/graphics/tarn.hpp>
#include <kelpa/platform/image/image_codec.hpp>
#include <kelpa/platform/os/services.hpp>
#include <kelpa/platform/os/video.hpp>

#include <algorithm>
#include <cctype>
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

// An example's command line, for its usage and its checks: its name, and the files it takes.
struct Usage {
    std::string_view name;
    std::string_view files = {};     // as in the synopsis, "[FILE.x]"; empty when it takes none
    std::string_view filesText = {}; // a line saying what that file is
    size_t maxFiles = 0;
};

inline std::string usageText(const Usage& u) {
    std::string text = "usage: ";
    text.append(u.name);
    if (!u.files.empty()) text.append(" ").append(u.files);
    text.append(" [--frames N] [--shot FILE.png]\n");
    if (!u.filesText.empty()) text.append("  ").append(u.filesText).append("\n");
    text.append("  --frames N       end after N frames with status 0 (default: when the window "
                "is closed)\n"
                "  --shot FILE.png  save the last frame drawn as a PNG file\n"
                "  --help, -h       print this and end\n");
    return text;
}

inline bool endsWithPng(std::string_view path) {
    constexpr std::string_view kPng = ".png";
    if (path.size() < kPng.size()) return false;
    const std::string_view end = path.substr(path.size() - kPng.size());
    return std::equal(end.begin(), end.end(), kPng.begin(), kPng.end(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == b;
    });
}

// Reads --frames N, --shot FILE.png, --help and up to `usage.maxFiles` file names. --help prints
// the usage on stdout and ends the program with status 0; anything that cannot be followed says
// why, then the usage, on stderr, and ends it with kUsageStatus.
inline Options parseOptions(int argc, char** argv, const Usage& usage) {
    Options o;
    auto refuse = [&](const std::string& why) {
        std::fprintf(stderr, "%.*s: %s\n%s", static_cast<int>(usage.name.size()), usage.name.data(),
                     why.c_str(), usageText(usage).c_str());
        throw EndProgram{kUsageStatus};
    };
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(usageText(usage).c_str(), stdout);
            throw EndProgram{0};
        }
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
            if (!endsWithPng(o.shot))
                refuse("--shot writes PNG files only, and its name must end in .png: '" + o.shot +
                       "'");
        } else if (arg.starts_with("-")) {
            refuse("unknown option " + arg);
        } else if (usage.maxFiles == 0) {
            refuse("takes no files, but was given '" + arg + "'");
        } else if (o.files.size() == usage.maxFiles) {
            refuse(usage.maxFiles == 1 ? "takes one file, but was given a second: '" + arg + "'"
                                       : "too many files: '" + arg + "'");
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

// Runs the example and returns its exit status: 0, the status the program was ended with, or 1
// after a failure, which stderr gets in plain words first ("sprite_demo: cannot open ...: No such
// file or directory"), then the runtime's error number.
inline int run(std::string_view name, const std::function<void()>& body) {
    const int status = platform::runReported([&] {
        try {
            body();
        } catch (const RuntimeError& e) {
            std::fprintf(stderr, "%.*s: %s (run-time error %d)\n", static_cast<int>(name.size()),
                         name.data(), e.reason().c_str(), e.number());
            throw EndProgram{1};
        }
    });
    platform::shutdownVideo(); // every window of the body is gone by now
    return status;
}

} // namespace kelpa::examples
