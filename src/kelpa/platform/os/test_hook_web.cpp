/*
 * Takes the test settings from the page's Module object through a small JavaScript function and
 * keeps them for the program's life.
 */
#include <kelpa/platform/os/test_hook.hpp>

#include <emscripten.h>

namespace kelpa::platform {
namespace {

// clang-format off
EM_JS(double, hookNumber, (int which), {
    const t = Module.kelpaTest;
    const v = t ? (which == 0 ? t.seed : t.frames) : undefined;
    return (typeof v === 'number' && v >= 0) ? v : -1;
});
// clang-format on

TestHook read() {
    TestHook h;
    // A missing, negative or non-numeric value arrives as -1 and leaves the default, while a seed
    // of 0 counts as given.
    if (const double seed = hookNumber(0); seed >= 0) {
        h.seeded = true;
        h.seed = static_cast<uint64_t>(seed);
    }
    if (const double frames = hookNumber(1); frames >= 0) h.frames = static_cast<long>(frames);
    return h;
}

} // namespace

const TestHook& testHook() {
    static const TestHook hook = read();
    return hook;
}

} // namespace kelpa::platform
