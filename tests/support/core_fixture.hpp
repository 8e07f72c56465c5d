#pragma once
// A graphics core brought up on a real (offscreen) window, as start-up does.
#include <kelpa/graphics/tarn.hpp>

#include <string>

namespace kelpa::testing {

struct CoreFixture {
    platform::Window window{"test"};
    Tarn tarn;
    explicit CoreFixture(i16 w = 800, i16 h = 600) {
        tarn.AutoDxInit(window, w, h, vbFalse, vbTrue);
    }
    d3d::Device& device() { return *tarn.getDDD(); }
    uint32_t pixel(int x, int y) { return device().backBuffer().at(x, y) & 0xFFFFFF; }
};

inline std::string sourcePath(const std::string& rel) {
    return std::string(KELPA_SOURCE_DIR) + "/" + rel;
}

} // namespace kelpa::testing
