// KELPA_VECTOR and the device's vector route: which route a value gives, what is said about a
// value that cannot be had, and that sprites and triangles follow the route alike.
#include "support/child_process.hpp"
#include "support/scoped_env.hpp"
#include <kelpa/platform/device/device.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

using namespace kelpa;
using d3d::VectorRoute;
using namespace kelpa::testing;

namespace {

// The first available entry of kVectorRoutes counts as the widest, so the expectations in these
// tests rest on that array running from wide to narrow. Scalar is the answer when no entry is
// available.
VectorRoute widest() {
    for (VectorRoute r : d3d::kVectorRoutes)
        if (d3d::routeAvailable(r)) return r;
    return VectorRoute::scalar;
}

TEST(VectorRoute, KelpaVectorNamesARouteOrTheWidestIsTaken) {
    struct Case {
        const char* asked; // null: unset
        const char* route; // null: the widest available
        bool complains;
    };
    // Names match exactly: another case, a trailing space or a list of two is refused as much as
    // an unknown word. Unset, empty and "widest" take the widest route without a complaint.
    const Case cases[] = {
        {nullptr, nullptr, false},   {"", nullptr, false},           {"widest", nullptr, false},
        {"scalar", "scalar", false}, {"AVX2", nullptr, true},        {"bogus", nullptr, true},
        {"avx2 ", nullptr, true},    {"widest,avx2", nullptr, true},
    };
    for (const Case& c : cases) {
        // Starts non-empty so that the quiet cases also prove that chooseVectorRoute clears what
        // an earlier call left in the string.
        std::string complaint = "left over";
        const VectorRoute r = d3d::chooseVectorRoute(c.asked, complaint);
        const std::string shown = c.asked ? c.asked : "(unset)";
        EXPECT_STREQ(d3d::routeName(r), c.route ? c.route : d3d::routeName(widest())) << shown;
        EXPECT_EQ(!complaint.empty(), c.complains) << shown << ": " << complaint;
        if (c.complains) {
            EXPECT_NE(complaint.find(std::string("KELPA_VECTOR=") + c.asked), std::string::npos)
                << complaint;
            // The complaint has to name the route taken as well as the value refused.
            EXPECT_NE(complaint.find(d3d::routeName(widest())), std::string::npos) << complaint;
        }
    }
    // Every route by name: itself where available, else the widest with a word about it.
    for (VectorRoute named : d3d::kVectorRoutes) {
        std::string complaint;
        const VectorRoute r = d3d::chooseVectorRoute(d3d::routeName(named), complaint);
        // Which branch runs depends on the processor, so a single machine may exercise just one of
        // them for a given route.
        if (d3d::routeAvailable(named)) {
            EXPECT_EQ(r, named);
            EXPECT_EQ(complaint, "");
        } else {
            EXPECT_EQ(r, widest());
            EXPECT_NE(complaint.find("lacks"), std::string::npos) << complaint;
        }
    }
}

// Run in a child process of this test program by the test below, which sets KELPA_VECTOR.
TEST(VectorRoute, ChildAsksForTheRouteTwice) {
    if (!std::getenv("KELPA_TEST_ROUTE_CHILD")) GTEST_SKIP() << "run by the test below";
    const VectorRoute first = d3d::defaultVectorRoute();
    // The second call must repeat the answer without repeating the complaint; the parent test
    // counts the complaints in the output.
    EXPECT_EQ(d3d::defaultVectorRoute(), first);
    std::printf("route %s\n", d3d::routeName(first));
}

TEST(VectorRoute, AValueThatCannotBeHadIsNamedOnceOnStderr) {
    for (const char* asked : {"bogus", "avx512", "scalar"}) {
        // "bogus" is refused on any machine and "scalar" on none, while "avx512" is refused just
        // where the processor lacks it.
        const bool refused =
            std::string(asked) == "bogus" ||
            (std::string(asked) == "avx512" && !d3d::routeAvailable(VectorRoute::avx512));
        ScopedEnv env{{"KELPA_VECTOR", asked}, {"KELPA_TEST_ROUTE_CHILD", "1"}};
        // A new process starts without a default route chosen earlier in this one, and
        // /proc/self/exe runs this same test program again.
        const ChildRun run =
            runChild({"/proc/self/exe", "--gtest_filter=VectorRoute.ChildAsksForTheRouteTwice"},
                     std::chrono::seconds(60));
        ASSERT_EQ(run.status, 0) << run.output;
        const std::string said = std::string("KELPA_VECTOR=") + asked;
        const size_t at = run.output.find(said);
        EXPECT_EQ(at != std::string::npos, refused) << run.output;
        if (at != std::string::npos) {
            EXPECT_EQ(run.output.find(said, at + 1), std::string::npos) << "said twice:\n"
                                                                        << run.output;
        }
        const std::string route = refused ? d3d::routeName(widest()) : asked;
        // Also catches a child that skipped its test: that exits with 0 too, but prints no route
        // line.
        EXPECT_NE(run.output.find("route " + route + "\n"), std::string::npos) << run.output;
    }
}

} // namespace
