/*
 * Finds the index of the largest element and fetches a device context's font.
 */
#include <kelpa/graphics/vmodule.hpp>

namespace kelpa {

int32_t maxIndex(std::span<const int32_t> values) {
    // An array without elements has no upper bound to read.
    if (values.empty()) raise(errSubscript);
    const int64_t upper = static_cast<int64_t>(values.size()) - 1;
    if (upper < 1) return 0;
    if (upper > 32767) raise(errOverflow);
    int32_t candidate = 0;
    for (i16 i = 1;; i = add16(i, 1)) {
        // The strict comparison keeps the earlier of equals: {3, 7, 7} gives 1.
        if (values[static_cast<std::size_t>(candidate)] < values[static_cast<std::size_t>(i)])
            candidate = i;
        // Leaving before the step keeps i from passing 32767.
        if (i == upper) break;
    }
    return candidate;
}

platform::GdiHandle getFontHandle(platform::GdiHandle hdc) {
    return platform::GetCurrentObject(hdc, platform::OBJ_FONT);
}

} // namespace kelpa
