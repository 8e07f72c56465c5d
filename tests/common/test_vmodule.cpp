/*
 * Checks the small geometry and search helpers, with emphasis on argument order, ties, empty input
 * and the 16-bit limit of an index.
 */
#include "support/doubles.hpp"
#include <kelpa/graphics/vmodule.hpp>

#include <gtest/gtest.h>

#include <vector>

using namespace kelpa;
using kelpa::testing::errorOf;

TEST(VModule, MakeRectTakesBothHorizontalValuesFirst) {
    EXPECT_EQ(makeRect(0, 8, 0, 8), (Rect{0, 0, 8, 8}));
    // The arguments are left, right, top, bottom, while Rect lists left, top, right, bottom.
    EXPECT_EQ(makeRect(400, 800, 560, 600), (Rect{400, 560, 800, 600}));
    EXPECT_EQ(makeRect(-3, 5, -7, 9), (Rect{-3, -7, 5, 9}));
    EXPECT_EQ(makeVec2(-0.0f, 1.5f).y, 1.5f);
    EXPECT_TRUE(std::signbit(makeVec2(-0.0f, 1.5f).x));
}

TEST(VModule, DegToRadUsesTheDecimalPi) {
    // The expected value is the decimal constant rounded to float once, compared exactly.
    EXPECT_EQ(degToRad(180), static_cast<float>(3.14159265358979));
    EXPECT_EQ(degToRad(-90), -static_cast<float>(3.14159265358979 / 2));
    EXPECT_EQ(degToRad(60), 1.04719758f);
}

TEST(VModule, MinOfReturnsTheFirstSmallest) {
    EXPECT_EQ(minOf<i16>(5, 192), 5);
    EXPECT_EQ(minOf<i16>(300, 192), 192);
    EXPECT_EQ(minOf<i16>(7), 7);
    // Of equal values the first is kept: tell them apart by sign of zero.
    const float first = minOf<float>(-0.0f, 0.0f);
    EXPECT_TRUE(std::signbit(first));
    // An empty span has no first element to start from, so it fails like a bad index.
    EXPECT_EQ(errorOf([] { minOf<i16>(std::span<const i16>()); }), errSubscript);
}

TEST(VModule, MaxIndexFindsTheFirstLargest) {
    EXPECT_EQ(maxIndex(std::vector<int32_t>{3, 7, 7}), 1);
    EXPECT_EQ(maxIndex(std::vector<int32_t>{-5, -9}), 0);
    EXPECT_EQ(maxIndex(std::vector<int32_t>{42}), 0);
    EXPECT_EQ(errorOf([] { maxIndex(std::span<const int32_t>()); }), errSubscript);
    // With 32768 elements the last index is 32767, which still fits in 16 bits; one more element
    // puts the largest at 32768.
    std::vector<int32_t> big(32768, 0);
    big.back() = 1;
    EXPECT_EQ(maxIndex(big), 32767);
    big.push_back(2);
    EXPECT_EQ(errorOf([&] { maxIndex(big); }), errOverflow);
}
