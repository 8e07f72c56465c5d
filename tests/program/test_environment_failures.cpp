// The real program where its environment fails: no display, a lost X connection, a signal.
// Each ends the program promptly with a status that does not pass for success.
#include "support/unused_display.hpp"
#include "xvfb_session.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

using namespace kelpa::testing;
using namespace std::chrono;

namespace {

const std::string kMainTitle = "Code:Kelpa [Product.001 | Ambrel]";
const std::string kBoxTitle = "kelpa";
const std::string kExecutable = std::string(KELPA_BIN_DIR) + "/kelpa";

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

} // namespace

TEST(ProgramEnvironment, WithoutADisplayEndsAtOnceNamingTheDisplayItTried) {
    const std::string dead = unusedXDisplay();
    const struct {
        const char* label;
        std::optional<std::string> display;
        std::string named;
    } cases[] = {
        {"DISPLAY unset", std::nullopt, "DISPLAY is not set"},
        {"no server at DISPLAY", dead, "\"" + dead + "\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ProgramRun run(kExecutable, c.display.value_or(""), {{"XDG_RUNTIME_DIR", std::nullopt}});
        const auto status = run.waitExit(kPatience);
        ASSERT_TRUE(status.has_value()) << "still running without a display";
        EXPECT_EQ(*status, 1);
        // Ours is the first line: no driver's complaint (XDG_RUNTIME_DIR...) before it.
        EXPECT_EQ(run.stderrText().rfind("No display could be opened", 0), 0u) << run.stderrText();
        EXPECT_TRUE(has(run.stderrText(), c.named)) << run.stderrText();
    }
}

TEST(ProgramEnvironment, LostXConnectionEndsWithAMessage) {
    const struct {
        const char* label;
        // Killing the client leaves the server and the session's own connection up; killing the
        // server closes both. After lose() the loop therefore uses only x.name(), not x.display().
        std::function<void(XvfbSession&, Window)> lose;
    } cases[] = {
        {"window's client killed", [](XvfbSession& x, Window w) { killClientOf(x.display(), w); }},
        {"server gone", [](XvfbSession& x, Window) { x.killServer(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case gets a server of its own, since the second case destroys it.
        XvfbSession x;
        ASSERT_TRUE(x.ok()) << "Xvfb could not be started";
        ProgramRun run(x, kExecutable);
        // The window must be up first, or the loss would strike during start-up instead of in the
        // running program.
        const Window w = x.waitForWindow(kMainTitle, kPatience);
        ASSERT_NE(w, 0u) << run.stderrText();
        c.lose(x, w);
        const auto status = run.waitExit(kPatience);
        ASSERT_TRUE(status.has_value()) << "still running with its X connection gone";
        EXPECT_EQ(*status, 1); // neither a crash nor an abort
        EXPECT_TRUE(has(run.stderrText(), "X connection to " + x.name() + " lost"))
            << run.stderrText();
    }
}

// SIGINT (Ctrl-C) and SIGTERM (kill, timeout) end the program with their own status, as they end
// any program: not as a closed window would (status 0), and not by being ignored.
TEST(ProgramEnvironment, SignalsEndTheRunningProgram) {
    for (int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(sig);
        XvfbSession x;
        ASSERT_TRUE(x.ok()) << "Xvfb could not be started";
        ProgramRun run(x, kExecutable);
        ASSERT_NE(x.waitForWindow(kMainTitle, kPatience), 0u) << run.stderrText();
        run.signal(sig);
        // waitExit reports death by a signal as 128 plus its number and an exit status as it is,
        // so 130 for SIGINT and 143 for SIGTERM pass whether the program dies of the signal or
        // exits with that number itself.
        EXPECT_EQ(run.waitExit(kPatience), std::optional<int>(128 + sig));
        EXPECT_TRUE(x.waitForNoWindow(kMainTitle, kPatience));
    }
}

TEST(ProgramEnvironment, SignalsEndTheProgramAndItsMessageBox) {
    // One copy serves both signals. It is declared outside the loop so that its folder is removed
    // only after the runs in it have ended.
    const ProgramWithoutBitmap bare(kExecutable, "/tmp/kelpa-bare-XXXXXX");
    for (int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(sig);
        XvfbSession x;
        ASSERT_TRUE(x.ok()) << "Xvfb could not be started";
        ProgramRun run(x, bare.exe.string());
        ASSERT_NE(x.waitForWindow(kBoxTitle, kPatience), 0u)
            << "no message box appeared: " << run.stderrText();
        run.signal(sig);
        EXPECT_EQ(run.waitExit(kPatience), std::optional<int>(128 + sig));
        EXPECT_TRUE(x.waitForNoWindow(kBoxTitle, kPatience)) << "the box outlived the program";
    }
}
