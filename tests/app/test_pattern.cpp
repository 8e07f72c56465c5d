/*
 * Drives the bullet table of Field with exact expected numbers. Order_Mis fills one slot, Make_Mis
 * emits a group of six bullets and advances the angle, colour phases and timer, and Act_Mis moves
 * the bullets and frees those that leave the area. Each test gets a fresh Field, and the values a
 * test puts in FakeRandom decide the emitter's new steps.
 */
#include "app/field.hpp"
#include "support/doubles.hpp"
#include <kelpa/graphics/vmodule.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace kelpa;
using kelpa::testing::errorOf;
using kelpa::testing::FakeRandom;

namespace {

int liveCount(const Field& f) {
    int n = 0;
    // Used is compared with vbFalse because vbTrue is -1; adding the flag itself would count
    // downwards.
    for (const MisData& m : f.Mis)
        n += m.Used != vbFalse;
    return n;
}

struct PatternTest : ::testing::Test {
    // Declared ahead of the field, so it exists before the field is built and is destroyed after
    // it.
    FakeRandom rnd;
    std::unique_ptr<Field> field = std::make_unique<Field>(); // the table is large
    Field& f = *field;
};

} // namespace

// Both ends of the area free a bullet on touch: 800 and -8 across, 600 and -8 down. The numbers
// are binary fractions, so the sums are exact and the bounds are hit without rounding.
TEST_F(PatternTest, MovesAndFreesAtTheExactBounds) {
    struct Case {
        float x, y, vx, vy;
        bool live;
    } cases[] = {
        {799.5f, 300, 0.5f, 0, false},   // reaches 800
        {799.5f, 300, 0.25f, 0, true},   // 799.75
        {-7.75f, 300, -0.25f, 0, false}, // reaches -8
        {-7.5f, 300, -0.25f, 0, true},   // -7.75
        {300, 599.75f, 0, 0.25f, false}, // 600
        {300, 599.5f, 0, 0.25f, true},   {300, -7.75f, 0, -0.25f, false},
        {300, -7.5f, 0, -0.25f, true},
    };
    for (const Case& c : cases) {
        const i16 no = 10000; // the last slot behaves like any other
        f.Order_Mis(no, c.x, c.y, c.vx, c.vy, 1, 2, 3);
        f.Act_Mis();
        EXPECT_EQ(f.Mis(no).Used != vbFalse, c.live) << c.x << "," << c.y;
        // A freed slot still holds the moved position; only its flag changes.
        EXPECT_EQ(f.Mis(no).X, c.x + c.vx);
        EXPECT_EQ(f.Mis(no).Y, c.y + c.vy);
    }
}

TEST_F(PatternTest, OrderMisReplacesWholeSlotAndRejectsBadIndices) {
    f.Order_Mis(5, 1, 2, 3, 4, 10, 20, 30);
    f.Order_Mis(5, 9, 8, 7, 6, 50, 60, 70);
    const MisData& m = f.Mis(5);
    EXPECT_EQ(m.Used, vbTrue);
    EXPECT_EQ(m.X, 9);
    EXPECT_EQ(m.VecY, 6);
    EXPECT_EQ(m.b, 70);
    // Valid slots run from 0 to 10000, so these are the nearest bad ones on either side.
    for (i16 bad : {i16(-1), i16(10001)}) {
        EXPECT_EQ(errorOf([&] { f.Order_Mis(bad, 1, 1, 1, 1, 1, 1, 1); }), errSubscript);
    }
    EXPECT_EQ(liveCount(f), 1);
}

TEST_F(PatternTest, InitFreesEverySlotAndClearsAnglesAndColours) {
    f.MisStep = 1.5f;
    for (int i = 0; i < 50; ++i)
        f.Make_Mis();
    // Fifty calls leave MisNo at 300, six per call; a different number shows that init leaves it
    // alone.
    f.MisNo = 42;
    f.init();
    EXPECT_EQ(liveCount(f), 0);
    EXPECT_EQ(f.MisAngle, 0);
    for (int i = 0; i <= 9; ++i)
        EXPECT_EQ(f.ColR(i) + f.ColG(i) + f.ColB(i), 0);
    EXPECT_EQ(f.MisNo, 42);
    EXPECT_EQ(f.MisStep, 1.5f);
}

// The slot cursor moves on by six before the group is placed, so the first group starts at 6 and
// slots 0 to 5 stay empty.
TEST_F(PatternTest, FirstCallPlacesTheGroupInSlotsSixToEleven) {
    f.MisStep = 12.5f;
    f.Make_Mis();
    EXPECT_EQ(f.MisTimer, 1);
    EXPECT_EQ(f.MisAngle, f.MisStep);
    EXPECT_EQ(f.MisNo, 6);
    EXPECT_EQ(rnd.reseeds, 1);
    for (int i = 0; i <= 10000; ++i)
        EXPECT_EQ(f.Mis(i).Used != vbFalse, i >= 6 && i <= 11) << i;

    // The angle is used as radians without conversion. The centre bullet lies on a circle of
    // radius 100 around (396, 296): 12.5 gives about (495.78, 289.37).
    const double a = 12.5f;
    const MisData& c = f.Mis(6);
    EXPECT_EQ(c.X, static_cast<float>(std::cos(a) * 100 + 396));
    EXPECT_EQ(c.Y, static_cast<float>(std::sin(a) * 100 + 296));
    EXPECT_EQ(c.VecX, static_cast<float>(std::cos(a) * 0.25));
    EXPECT_EQ(c.VecY, static_cast<float>(std::sin(a) * 0.25));
    EXPECT_EQ(c.r, 1); // phase 1.1
    EXPECT_EQ(c.g, 1); // 1.2
    EXPECT_EQ(c.b, 2); // 1.5 rounds to even
    // The other five stand 72 degrees apart, 5 units from the centre bullet. The added 5 is the
    // ring's rotation after one call. They share the centre's velocity, so the group keeps its
    // shape.
    for (int j = 1; j <= 5; ++j) {
        const double rho = degToRad(static_cast<float>(j * 72 + 5));
        const MisData& m = f.Mis(6 + j);
        EXPECT_EQ(m.X, static_cast<float>(c.X + 5 * std::cos(rho))) << j;
        EXPECT_EQ(m.Y, static_cast<float>(c.Y + 5 * std::sin(rho))) << j;
        EXPECT_EQ(m.VecX, c.VecX);
        EXPECT_EQ(m.r, c.r);
    }
}

// A phase runs from -255 to 255 and the colour is its rounded absolute value. The start values are
// set back by one step each, so the call itself brings them to 2.5, 3.5 and -254.8.
TEST_F(PatternTest, PhasesRoundHalfToEvenAndWrap) {
    f.ColR(1) = static_cast<float>(2.5 - 1.1);
    f.ColG(1) = static_cast<float>(3.5 - 1.2);
    f.ColB(1) = static_cast<float>(-254.8 - 1.5);
    f.Make_Mis();
    // Unless the phases land exactly on halves, the rounding checks below prove nothing.
    ASSERT_EQ(f.ColR(1), 2.5f);
    ASSERT_EQ(f.ColG(1), 3.5f);
    EXPECT_EQ(f.Mis(6).r, 2);
    EXPECT_EQ(f.Mis(6).g, 4);
    EXPECT_EQ(f.Mis(6).b, 255);

    f.ColR(1) = 254.5f; // 255.6 wraps to -254.4
    f.Make_Mis();
    // The sum is rounded to float before 510 is taken off in double; the exact comparison depends
    // on that order.
    EXPECT_EQ(f.ColR(1), static_cast<float>(static_cast<float>(254.5 + 1.1) - 510.0));
    EXPECT_EQ(f.Mis(12).r, 254);
}

// ColR(3) holds the ring's rotation in degrees and grows by 5 a call. 255 is still allowed; the
// next step gives 260, and 260 - 510 is -250.
TEST_F(PatternTest, RingRotationJumpsFrom255ToMinus250InOneCall) {
    f.ColR(3) = 250;
    f.Make_Mis();
    EXPECT_EQ(f.ColR(3), 255);
    f.Make_Mis();
    EXPECT_EQ(f.ColR(3), -250);
    const MisData& c = f.Mis(f.MisNo);
    for (int j = 1; j <= 5; ++j) {
        const double rho = degToRad(static_cast<float>(-250 + j * 72));
        EXPECT_EQ(f.Mis(f.MisNo + j).X, static_cast<float>(c.X + 5 * std::cos(rho)));
    }
}

TEST_F(PatternTest, StoppedEmitterOnlyCountsTheTimer) {
    f.MisStop = vbTrue;
    // One more count makes 301, past the limit of 300, so the timer restarts and a new step is
    // drawn even while stopped: 0.25 becomes 25.
    f.MisTimer = 300;
    rnd.values = {0.25f};
    f.Make_Mis();
    EXPECT_EQ(f.MisStep, 25.0f);
    EXPECT_EQ(f.MisTimer, 0);
    EXPECT_EQ(f.MisAngle, 0);
    EXPECT_EQ(f.MisNo, 0);
    EXPECT_EQ(f.ColR(1), 0);
    EXPECT_EQ(liveCount(f), 0);
}

// Runs the frame steps as the loop does (draw, emit, move) from a fixed first step.
TEST_F(PatternTest, LongRunKeepsItsCyclesAndNeverOverwritesALiveBullet) {
    f.MisStep = 0.7f;
    // Neighbouring values differ, so each new draw shows as a change of MisStep.
    float draws[] = {0.1f, 0.9f, 0.33f, 0.5f,  0.75f, 0.01f, 0.62f, 0.44f, 0.2f,  0.8f,
                     0.3f, 0.6f, 0.05f, 0.95f, 0.15f, 0.85f, 0.4f,  0.7f,  0.25f, 0.55f};
    rnd.values.assign(std::begin(draws), std::end(draws));
    std::vector<int> changes;
    float lastStep = f.MisStep;
    int expectedNo = 0;
    int maxLive = 0, minLiveLate = 1 << 30;
    for (int call = 1; call <= 6000; ++call) {
        // The last group starts at 9990, since 9996 is past 9994. A lap therefore takes 1666
        // calls, more than the 1643 frames a bullet can live, which is why a slot is free again
        // when its turn comes.
        expectedNo = expectedNo + 6 > 9994 ? 0 : expectedNo + 6;
        for (int s = expectedNo; s < expectedNo + 6; ++s)
            ASSERT_EQ(f.Mis(s).Used, vbFalse) << "slot " << s << " overwritten at call " << call;
        f.Make_Mis();
        ASSERT_EQ(f.MisNo, expectedNo);
        f.Act_Mis();
        if (f.MisStep != lastStep) {
            changes.push_back(call);
            lastStep = f.MisStep;
        }
        // The last group ends at slot 9995, so the emitter never reaches these five.
        for (int s = 9996; s <= 10000; ++s)
            ASSERT_EQ(f.Mis(s).Used, vbFalse);
        const int live = liveCount(f);
        // By call 2000 the earliest bullets have all left, and the count has settled.
        if (call > 2000) {
            maxLive = std::max(maxLive, live);
            minLiveLate = std::min(minLiveLate, live);
        }
    }
    // 19 * 301 is 5719, so nineteen changes fit into 6000 calls.
    ASSERT_GE(changes.size(), 19u);
    EXPECT_EQ(changes[0], 301);
    for (std::size_t i = 1; i < changes.size(); ++i)
        EXPECT_EQ(changes[i] - changes[i - 1], 301);
    // Every bullet lives between about 800 frames (straight up from the orbit's top) and
    // 1643, so once the first ones leave the count stays within those bounds.
    EXPECT_LE(maxLive, 1643 * 6);
    EXPECT_GE(minLiveLate, 780 * 6);
}
