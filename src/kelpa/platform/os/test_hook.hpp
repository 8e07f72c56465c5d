#pragma once
// What tests may fix from outside a program they start, so that two builds can be made to show
// the same frames: the random source's seed, and a number of frames after which the program
// ends, writing a checksum of the last frame shown (window.cpp). Nothing a user sets: the
// desktop reads it from KELPA_TEST_SEED and KELPA_TEST_FRAMES, the page from the object
// `kelpaTest` that a test puts on its Module before the program starts.
#include <cstdint>

namespace kelpa::platform {

struct TestHook {
    bool seeded = false;
    uint64_t seed = 0;
    long frames = 0; // 0: no count
};

// Read once, on first use.
const TestHook& testHook();

// FNV-1a over 32-bit words: the checksum of a frame's XRGB pixels, row by row.
inline constexpr uint32_t kChecksumStart = 2166136261u;
constexpr uint32_t checksumStep(uint32_t sum, uint32_t word) {
    for (int i = 0; i < 4; ++i) {
        sum ^= (word >> (8 * i)) & 0xFFu;
        sum *= 16777619u;
    }
    return sum;
}

} // namespace kelpa::platform
