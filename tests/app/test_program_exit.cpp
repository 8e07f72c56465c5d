// exit() while the program runs: static destruction, in whatever order, must not touch freed
// memory (a library may call exit() on its own, as Xlib's default handlers do).
#include "app/field.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

using namespace kelpa;

TEST(ProgramExitDeathTest, ExitWhileTheFieldLivesDestroysItSafely) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // Made before any window, as the start routine's holder is: it is destroyed after
            // everything the window set up.
            static std::unique_ptr<Field> field;
            field = std::make_unique<Field>();
            field->Core.AutoDxInit(field->Form, 800, 600, vbFalse, vbTrue);
            field->Form.show();
            std::exit(3);
        },
        ::testing::ExitedWithCode(3), "");
}
