#pragma once
// The numeric rules: 16-bit counters with checked arithmetic, float storage of
// double arithmetic (one rounding per store), round-half-even to integers, flags with
// true = -1. Every store into system state goes through these instead of a bare cast.
#include <kelpa/common/errors.hpp>

#include <array>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

namespace kelpa {

using i16 = int16_t;
using i32 = int32_t;
using u8 = uint8_t;

// 16-bit Boolean: true is all bits set.
using Flag = int16_t;
inline constexpr Flag vbTrue = -1;
inline constexpr Flag vbFalse = 0;
constexpr Flag toFlag(bool b) {
    return b ? vbTrue : vbFalse;
}
// A 16-bit value widened with its sign to a 32-bit word for the device: -1 becomes 0xFFFFFFFF.
constexpr uint32_t widen16(i16 v) {
    return static_cast<uint32_t>(static_cast<int32_t>(v));
}
// A flag is widened the same way: true becomes 0xFFFFFFFF.
constexpr uint32_t widenFlag(Flag f) {
    return widen16(f);
}

namespace detail {
template <class T> constexpr T checkedNarrow(int64_t v) {
    if (v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max()) raise(errOverflow);
    return static_cast<T>(v);
}
} // namespace detail

constexpr i16 add16(i16 a, i16 b) {
    return detail::checkedNarrow<i16>(int64_t{a} + b);
}
constexpr i16 sub16(i16 a, i16 b) {
    return detail::checkedNarrow<i16>(int64_t{a} - b);
}
constexpr i16 mul16(i16 a, i16 b) {
    return detail::checkedNarrow<i16>(int64_t{a} * b);
}
constexpr i32 add32(i32 a, i32 b) {
    return detail::checkedNarrow<i32>(int64_t{a} + b);
}
constexpr i32 sub32(i32 a, i32 b) {
    return detail::checkedNarrow<i32>(int64_t{a} - b);
}
constexpr i32 mul32(i32 a, i32 b) {
    return detail::checkedNarrow<i32>(int64_t{a} * b);
}
// Narrowing of an integer to 16 bits, checked.
constexpr i16 to16(int64_t v) {
    return detail::checkedNarrow<i16>(v);
}
constexpr i32 to32(int64_t v) {
    return detail::checkedNarrow<i32>(v);
}

// Below FLT_MAX plus half a step a double still rounds to a finite float.
inline constexpr double kFloatRoundsFinite = 0x1.ffffffp127;

// Stores the result of double arithmetic as a 32-bit float. A value that does not fit
// (or is not a number) is the runtime's Overflow.
inline float f32(double v) {
    if (!(std::fabs(v) < kFloatRoundsFinite)) raise(errOverflow);
    return static_cast<float>(v);
}
// The same store for the device's arithmetic, which does not raise: beyond the float range the
// value is infinite, as the processor's own rounding makes it.
inline float f32OrInfinity(double v) {
    if (v >= kFloatRoundsFinite) return INFINITY;
    if (v <= -kFloatRoundsFinite) return -INFINITY;
    return static_cast<float>(v);
}

// Division that fails as the runtime does on a zero divisor.
inline double divide(double a, double b) {
    if (b == 0.0) raise(errDivisionByZero);
    return a / b;
}

// Conversions to integers round to nearest, ties to even, and fail when out of range.
inline double roundHalfEven(double v) {
    return std::nearbyint(v);
} // default mode: to nearest even
inline i16 cint16(double v) {
    double r = roundHalfEven(v);
    if (!(r >= -32768.0 && r <= 32767.0)) raise(errOverflow);
    return static_cast<i16>(r);
}
inline i32 cint32(double v) {
    double r = roundHalfEven(v);
    if (!(r >= -2147483648.0 && r <= 2147483647.0)) raise(errOverflow);
    return static_cast<i32>(r);
}

// Arrays with fixed lower bound 0 and an inclusive upper bound, indexed with a check.
template <class T, std::size_t N> struct VbArray {
    std::array<T, N> items{};
    static constexpr i32 upperBound() { return static_cast<i32>(N) - 1; }
    T& operator()(i32 index) {
        if (index < 0 || index >= static_cast<i32>(N)) raise(errSubscript);
        return items[static_cast<std::size_t>(index)];
    }
    const T& operator()(i32 index) const {
        if (index < 0 || index >= static_cast<i32>(N)) raise(errSubscript);
        return items[static_cast<std::size_t>(index)];
    }
    T* begin() { return items.data(); }
    T* end() { return items.data() + N; }
    const T* begin() const { return items.data(); }
    const T* end() const { return items.data() + N; }
};

// Checked element access for spans and vectors with lower bound 0.
template <class T> T& at(std::span<T> s, int64_t index) {
    if (index < 0 || static_cast<uint64_t>(index) >= s.size()) raise(errSubscript);
    return s[static_cast<std::size_t>(index)];
}
template <class T> T& at(std::vector<T>& v, int64_t index) {
    return at(std::span<T>(v), index);
}
template <class T> const T& at(const std::vector<T>& v, int64_t index) {
    return at(std::span<const T>(v), index);
}

} // namespace kelpa
