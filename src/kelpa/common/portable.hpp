#pragma once
// Standard library calls that not every library this core is built with has yet (the browser
// build's libc++ lacks them), in one spelling that both builds use.
#include <kelpa/common/export.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <system_error>

namespace kelpa {

// std::bit_cast: the same bits as another type of the same size.
template <class To, class From> constexpr To bitCast(const From& from) noexcept {
    static_assert(sizeof(To) == sizeof(From), "bitCast needs types of one size");
    return __builtin_bit_cast(To, from);
}

// std::make_unique_for_overwrite for arrays: storage left uninitialised, to be written before
// it is read.
template <class T> std::unique_ptr<T[]> makeUninitialized(size_t n) {
    return std::unique_ptr<T[]>(new T[n]);
}

// std::ranges::fill over a contiguous range.
template <class Range, class T> void fillAll(Range&& r, const T& value) {
    std::fill(std::begin(r), std::end(r), value);
}

struct CharsResult {
    const char* ptr;
    std::errc ec;
};

// std::from_chars for a double in the general format: an optional '-', digits with an optional
// point, an optional exponent, or inf/nan; no leading '+' or space, and the C locale's point
// whatever the locale. Out of range is std::errc::result_out_of_range.
KELPA_API CharsResult parseDouble(const char* first, const char* last, double& value);

// std::to_chars(first, last, value, std::chars_format::general, precision): %G's digits and
// form with a lower-case 'e', free of the locale. Returns the end of what was written, or
// nullptr when it does not fit.
KELPA_API char* formatGeneral(char* first, char* last, double value, int precision);

// The C library's versions of the two, which the builds whose library has both do not use;
// held to the library's by the tests.
namespace fallback {
KELPA_API CharsResult parseDouble(const char* first, const char* last, double& value);
KELPA_API char* formatGeneral(char* first, char* last, double value, int precision);
} // namespace fallback

} // namespace kelpa
