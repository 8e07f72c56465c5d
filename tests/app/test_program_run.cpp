// The whole program in this process, on the offscreen driver: start-up, frames, and how it ends.
#include "app/field.hpp"
#include "app/master.hpp"
#include "support/doubles.hpp"

#include <gtest/gtest.h>

#include <SDL2/SDL.h>

using namespace kelpa;
using namespace kelpa::testing;

namespace {

// Queues the event SDL sends when the user closes a window, so the program meets it through its
// normal event handling.
void pushClose() {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_CLOSE;
    SDL_PushEvent(&e);
}

struct ProgramRunTest : ::testing::Test {
    RecordingMessageBox box;
    FakeClock clock;
    FakeRandom rnd;
    // Each reading moves the clock on by 2 ms, so the pacing wait between frames ends without real
    // time passing.
    void SetUp() override { clock.stepPerRead = 0.002f; }
};

} // namespace

TEST_F(ProgramRunTest, FirstFrameDrawsNothingAndFillsSlotsSixToEleven) {
    auto field = std::make_unique<Field>();
    Field& f = *field;
    f.Core.AutoDxInit(f.Form, kClientWidth, kClientHeight, vbFalse, vbTrue);
    f.MisTex.setTex(f.Core, std::string(KELPA_BIN_DIR) + "/Library/Tex_Mis.bmp");
    f.Core.setSprite();
    f.MisStep = 0.7f;
    d3d::Device& dev = *f.Core.getDDD();
    // A frame draws before it emits, so the group placed here is first seen in the second frame,
    // as six sprites.
    f.Frame();
    EXPECT_EQ(dev.stats.sprites, 0u);
    for (int i = 0; i <= 10000; ++i)
        ASSERT_EQ(f.Mis(i).Used != vbFalse, i >= 6 && i <= 11) << i;
    f.Frame();
    EXPECT_EQ(dev.stats.sprites, 6u);
    EXPECT_EQ(dev.stats.presents, 2u);
}

TEST_F(ProgramRunTest, ClosingDuringThePacingWaitEndsWithStatusZero) {
    int reads = 0;
    clock.onRead = [&] {
        if (++reads == 40) pushClose(); // some frames in, inside a wait
    };
    EXPECT_EQ(runProgram(), 0);
    EXPECT_TRUE(box.texts.empty()) << box.texts.front();
}

TEST_F(ProgramRunTest, LostDeviceAtPresentEndsWithTheErrorReport) {
    // runProgram makes its own device, so the failure is planted from a hook that runs when that
    // device is created.
    FailingDeviceCreation creation;
    creation.onCreated = [](d3d::Device& d) { d.failCalls(d3d::Call::Present, hrDeviceLost, 2); };
    EXPECT_EQ(runProgram(), 1);
    ASSERT_EQ(box.texts.size(), 1u);
    // rfind with position 0 matches only at the start, which leaves the error text after the blank
    // line unchecked.
    EXPECT_EQ(box.texts[0].rfind("Run-time error '-2005530520 (88760868)':\n\n", 0), 0u)
        << box.texts[0];
}

TEST_F(ProgramRunTest, FailingDrawCallEndsWithTheErrorReport) {
    FailingDeviceCreation creation;
    creation.onCreated = [](d3d::Device& d) { d.failCalls(d3d::Call::SpriteDraw, hrInvalidCall); };
    EXPECT_EQ(runProgram(), 1);
    ASSERT_EQ(box.texts.size(), 1u);
    EXPECT_EQ(box.texts[0].rfind("Run-time error '-2005530516 (8876086C)'", 0), 0u) << box.texts[0];
}

TEST(ErrorReport, NamesTheNumberAndText) {
    // A small number is shown in decimal alone; the device errors above add their hexadecimal form
    // in brackets.
    EXPECT_EQ(errorReport(RuntimeError(6, "Overflow")), "Run-time error '6':\n\nOverflow");
}
