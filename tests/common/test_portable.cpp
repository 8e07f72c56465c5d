// The C library's stand-ins for the number conversions that the browser's libc++ lacks, held to
// the standard library's own on the desktop, where both are there.
#include <kelpa/common/portable.hpp>

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

using namespace kelpa;

// Both parsers must agree on the error and on where they stop, not only on the value. For "1e+5x"
// that is before the x; for "1e" it is after the 1, as an exponent without digits is not part of
// the number.
TEST(Portable, ParsesNumbersAsFromCharsDoes) {
    const char* cases[] = {
        "0",     "-0",     "1.5",   "-2.25e3",      "1e-310",
        "1e400", "-1e400", ".5",    "5.",           "1e",
        "1e+",   "1e+5x",  "+1",    " 1",           "0x1p3",
        "inf",   "-INF",   "nan",   "Infinity",     "",
        "-",     ".",      "1.2.3", "3.4028235e38", "123456789012345678901234567890"};
    for (const char* text : cases) {
        const char* last = text + std::strlen(text);
        // No case parses to -7, so a success that stores nothing is noticed.
        double want = -7, got = -7;
        const auto r = std::from_chars(text, last, want);
        const CharsResult f = fallback::parseDouble(text, last, got);
        EXPECT_EQ(f.ec, r.ec) << "'" << text << "'";
        EXPECT_EQ(f.ptr - text, r.ptr - text) << "'" << text << "'";
        // After an error such as the overflow of "1e400" there is no parsed value to compare.
        if (r.ec == std::errc()) {
            // A NaN may have various bit patterns; other values are compared by bits, which tells
            // -0 from 0.
            if (std::isnan(want))
                EXPECT_TRUE(std::isnan(got)) << text;
            else
                EXPECT_EQ(bitCast<uint64_t>(got), bitCast<uint64_t>(want)) << "'" << text << "'";
        }
    }
}

TEST(Portable, FormatsAsToCharsGeneralDoes) {
    const double cases[] = {
        0.0,  1.0,      -1.5,  0.1f, 1e-4, 9.99999e-5, 1234567.0, 12345678.0, 3.14159274101257324,
        1e30, -2.5e-30, 100.0, 0.7f};
    // At one digit 9.99999e-5 rounds up to 0.0001, which changes its notation from exponent to
    // fixed.
    for (double v : cases)
        for (int precision : {1, 6, 7, 17}) {
            char a[64], b[64];
            const auto r = std::to_chars(a, a + sizeof a, v, std::chars_format::general, precision);
            char* end = fallback::formatGeneral(b, b + sizeof b, v, precision);
            ASSERT_NE(end, nullptr);
            EXPECT_EQ(std::string(b, end), std::string(a, r.ptr)) << v << " at " << precision;
        }
    // The text needs five characters, so three cannot hold it.
    char tiny[3];
    EXPECT_EQ(fallback::formatGeneral(tiny, tiny + sizeof tiny, 12345.0, 7), nullptr);
}

TEST(Portable, BitCastKeepsTheBits) {
    static_assert(bitCast<uint32_t>(1.0f) == 0x3F800000u);
    EXPECT_EQ(bitCast<float>(0xC0000000u), -2.0f);
}
