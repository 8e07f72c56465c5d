/*
 * Reads and writes doubles as text, identically whichever standard library is underneath. The
 * public functions use from_chars and to_chars where the library has them for doubles, and
 * otherwise forward to the fallback versions built on strtod and snprintf. Since strtod accepts
 * more than from_chars does, numberLength first measures the part that may be parsed, and only
 * that part is handed over.
 */
#include <kelpa/common/portable.hpp>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace kelpa {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The length of the longest prefix that from_chars would read as a number: the C library's
// parser would also take a '+', spaces, hexadecimal and the locale's point.
size_t numberLength(const char* p, const char* last) {
    const char* s = p;
    if (s != last && *s == '-') ++s;
    // Compares without regard to case, since setting bit 0x20 lowers an ASCII letter; w must be
    // lower case.
    auto word = [&](const char* w) {
        const size_t n = std::strlen(w);
        if (static_cast<size_t>(last - s) < n) return false;
        for (size_t i = 0; i < n; ++i)
            if ((s[i] | 0x20) != w[i]) return false;
        return true;
    };
    // The longer word is tried first, or "infinity" would match "inf" and leave five characters
    // unread.
    if (word("infinity")) return static_cast<size_t>(s + 8 - p);
    if (word("inf") || word("nan")) return static_cast<size_t>(s + 3 - p);
    const char* digits = s;
    while (s != last && isDigit(*s))
        ++s;
    size_t count = static_cast<size_t>(s - digits);
    if (s != last && *s == '.') {
        const char* frac = ++s;
        while (s != last && isDigit(*s))
            ++s;
        count += static_cast<size_t>(s - frac);
        // A point needs a digit on at least one side: "5." and ".5" are numbers, "." is not.
        if (count == 0) return 0;
    }
    if (count == 0) return 0;
    if (s != last && (*s == 'e' || *s == 'E')) {
        const char* e = s + 1;
        if (e != last && (*e == '+' || *e == '-')) ++e;
        const char* exp = e;
        while (e != last && isDigit(*e))
            ++e;
        // The exponent counts only if it has digits: "1e+" gives length 1, leaving "e+" unread,
        // while "1e+5" gives 4.
        if (e != exp) s = e;
    }
    return static_cast<size_t>(s - p);
}

} // namespace

namespace fallback {

CharsResult parseDouble(const char* first, const char* last, double& value) {
    const size_t n = numberLength(first, last);
    if (n == 0) return {first, std::errc::invalid_argument};
    // strtod needs a terminated string, and the caller's range need not have a terminator; the
    // copy also stops it reading past the measured length.
    const std::string text(first, n);
    char* end = nullptr;
    // strtod sets errno on a range error but doesn't clear it on success, so an old ERANGE would
    // be mistaken for a new one.
    errno = 0;
    const double v = std::strtod(text.c_str(), &end);
    // ERANGE may also be reported for a tiny but nonzero result, which is kept. Only overflow to
    // infinity or underflow to zero fails, and value is then left as it was.
    if (errno == ERANGE && (std::isinf(v) || v == 0.0))
        return {first + n, std::errc::result_out_of_range};
    value = v;
    return {first + n, std::errc()};
}

char* formatGeneral(char* first, char* last, double value, int precision) {
    char buf[64];
    const int n = std::snprintf(buf, sizeof buf, "%.*G", precision, value);
    // Checked before copying, so a result that does not fit leaves the caller's buffer untouched.
    // No terminator is written; the returned pointer marks the end.
    if (n < 0 || n > last - first) return nullptr;
    for (int i = 0; i < n; ++i) {
        char c = buf[i];
        if (c == 'E') c = 'e';
        if (c == ',') c = '.'; // a locale's point
        // Lowers the letters of INF and NAN, as to_chars writes them.
        if (c == 'I' || c == 'N' || c == 'F' || c == 'A') c = static_cast<char>(c | 0x20);
        first[i] = c;
    }
    return first + n;
}

} // namespace fallback

#if defined(__cpp_lib_to_chars) && __cpp_lib_to_chars >= 201611L
CharsResult parseDouble(const char* first, const char* last, double& value) {
    const auto r = std::from_chars(first, last, value);
    return {r.ptr, r.ec};
}

char* formatGeneral(char* first, char* last, double value, int precision) {
    const auto r = std::to_chars(first, last, value, std::chars_format::general, precision);
    return r.ec == std::errc() ? r.ptr : nullptr;
}
#else
CharsResult parseDouble(const char* first, const char* last, double& value) {
    return fallback::parseDouble(first, last, value);
}

char* formatGeneral(char* first, char* last, double value, int precision) {
    return fallback::formatGeneral(first, last, value, precision);
}
#endif

} // namespace kelpa
