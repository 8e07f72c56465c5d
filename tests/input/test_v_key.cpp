/*
 * Feeds V_Key one reading at a time and checks the state it derives from that reading and the
 * state before it: 0 for up, 1 for the first down reading, 2 while down readings follow. A single
 * up reading starts the count afresh.
 */
#include <kelpa/input/v_key.hpp>

#include <gtest/gtest.h>

#include <vector>

using namespace kelpa;

TEST(V_Key, NewBindingIsUnboundAndUp) {
    const V_Key k;
    EXPECT_EQ(k.getState(), 0);
    EXPECT_EQ(k.getKey(), 0);
}

TEST(V_Key, ReadingsGivePressedOnceThenHeld) {
    // Any non-zero reading is down, whatever its value.
    for (const Flag down : {vbTrue, Flag{1}, Flag{2}, Flag{-32768}, Flag{32767}}) {
        SCOPED_TRACE(down);
        V_Key k;
        k.setKey(38);
        const std::vector<Flag> readings{down, down, down, 0, down, 0, 0};
        const std::vector<i16> states{1, 2, 2, 0, 1, 0, 0};
        for (std::size_t i = 0; i < readings.size(); ++i) {
            k.changeState(readings[i]);
            EXPECT_EQ(k.getState(), states[i]) << "reading " << i;
        }
        EXPECT_EQ(k.getKey(), 38);
    }
}

TEST(V_Key, RebindingKeepsTheOldKeysState) {
    struct Case {
        Flag newKeyReading;
        i16 state;
    };
    for (const Case c : {Case{vbTrue, 2}, Case{vbFalse, 0}}) {
        V_Key k;
        k.setKey(38);
        k.changeState(vbTrue);
        // setKey replaces the code only. The 1 earned by key 38 stays, so the first down reading
        // of key 40 gives 2.
        k.setKey(40);
        EXPECT_EQ(k.getState(), 1);
        EXPECT_EQ(k.getKey(), 40);
        k.changeState(c.newKeyReading);
        EXPECT_EQ(k.getState(), c.state) << "new key reading " << c.newKeyReading;
    }
}
