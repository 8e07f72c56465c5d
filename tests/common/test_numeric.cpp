/*
 * Pins down the checked number helpers: integer arithmetic, rounding, float stores, flags and
 * array bounds. A failure is raised as an error, which errorOf catches and returns for comparison.
 */
#include "support/doubles.hpp"
#include <kelpa/common/numeric.hpp>

#include <gtest/gtest.h>

using namespace kelpa;
using kelpa::testing::errorOf;

TEST(Numeric, CheckedSixteenBitArithmeticOverflows) {
    EXPECT_EQ(add16(32766, 1), 32767);
    EXPECT_EQ(errorOf([] { add16(32767, 1); }), errOverflow);
    EXPECT_EQ(errorOf([] { sub16(-32768, 1); }), errOverflow);
    // 40000 is past the 16-bit limit of 32767.
    EXPECT_EQ(errorOf([] { mul16(200, 200); }), errOverflow);
    EXPECT_EQ(errorOf([] { add32(2147483647, 1); }), errOverflow);
    EXPECT_EQ(add32(-5, 3), -2);
}

TEST(Numeric, RoundsHalfToEven) {
    // A half goes to the even neighbour, so 2.5 gives 2 while 3.5 gives 4.
    struct Case {
        double in;
        int16_t out;
    } cases[] = {{2.5, 2}, {3.5, 4}, {-2.5, -2}, {254.8, 255}, {0.5, 0}, {1.5, 2}, {-0.4, 0}};
    for (auto c : cases)
        EXPECT_EQ(cint16(c.in), c.out) << c.in;
    EXPECT_EQ(errorOf([] { cint16(32767.5); }), errOverflow); // rounds to 32768
    EXPECT_EQ(cint16(32767.4), 32767);
    EXPECT_EQ(errorOf([] { cint32(2147483647.5); }), errOverflow);
}

TEST(Numeric, FloatStoreRoundsOnceAndOverflowsBeyondRange) {
    EXPECT_EQ(f32(0.1), 0.1f);
    // The product is formed in double and rounded to float once, still below the float limit of
    // about 3.4e38.
    EXPECT_EQ(f32(1e38 * 3), 3e38f);
    EXPECT_EQ(errorOf([] { f32(1e39); }), errOverflow);
    EXPECT_EQ(errorOf([] { f32(std::nan("")); }), errOverflow);
    EXPECT_EQ(errorOf([] { divide(1, 0); }), errDivisionByZero);
}

TEST(Numeric, FlagsAreAllBitsAndWidenWithSign) {
    EXPECT_EQ(vbTrue, -1);
    EXPECT_EQ(widenFlag(vbTrue), 0xFFFFFFFFu);
    EXPECT_EQ(widenFlag(vbFalse), 0u);
    // Widening keeps the number as it is and does not turn other nonzero flags into all bits.
    EXPECT_EQ(widenFlag(1), 1u);
    EXPECT_EQ(widen16(-2), 0xFFFFFFFEu);
    EXPECT_EQ(widen16(32767), 32767u);
}

TEST(Numeric, ArraysCheckTheirBounds) {
    // The size counts elements, so three of them have indices 0 to 2.
    VbArray<int, 3> a;
    a(2) = 7;
    EXPECT_EQ(a(2), 7);
    EXPECT_EQ(errorOf([&] { a(3); }), errSubscript);
    EXPECT_EQ(errorOf([&] { a(-1); }), errSubscript);
    std::vector<int> v{1};
    EXPECT_EQ(errorOf([&] { at(v, 1); }), errSubscript);
}
