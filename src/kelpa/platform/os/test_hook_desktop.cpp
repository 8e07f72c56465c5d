#include <kelpa/platform/os/test_hook.hpp>

#include <cstdlib>
#include <string>

namespace kelpa::platform {
namespace {

// A whole number from the environment, or nothing when the variable is unset or not one.
bool wholeNumber(const char* name, unsigned long long& out) {
    const char* text = std::getenv(name);
    if (!text || !*text) return false;
    char* end = nullptr;
    out = std::strtoull(text, &end, 10);
    return *end == '\0';
}

TestHook read() {
    TestHook h;
    unsigned long long v = 0;
    if (wholeNumber("KELPA_TEST_SEED", v)) {
        h.seeded = true;
        h.seed = v;
    }
    if (wholeNumber("KELPA_TEST_FRAMES", v)) h.frames = static_cast<long>(v);
    return h;
}

} // namespace

const TestHook& testHook() {
    static const TestHook hook = read();
    return hook;
}

} // namespace kelpa::platform
