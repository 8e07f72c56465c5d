#pragma once
// An Xvfb server of the test's own, and the real program run on it.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

// Xlib's own header defines macros (None, Bool, Status) that clash with the test framework's
// names, so only the two types this interface needs are named here.
struct _XDisplay;

namespace kelpa::testing {

using Display = ::_XDisplay;
using Window = unsigned long;

// Long enough for a start, a frame, a mode change or an exit on a slow, loaded machine under the
// sanitizers; only a failing test waits that long.
constexpr std::chrono::seconds kPatience{60};

class XvfbSession {
  public:
    XvfbSession();
    ~XvfbSession();
    XvfbSession(const XvfbSession&) = delete;
    XvfbSession& operator=(const XvfbSession&) = delete;
    bool ok() const { return display_ != nullptr; }
    Display* display() const { return display_; }
    const std::string& name() const { return name_; }

    // Finds a viewable top-level window whose title is `title`, or 0.
    Window findWindow(const std::string& title);
    Window waitForWindow(const std::string& title, std::chrono::milliseconds limit);
    // True once no viewable window has that title, false if one still has at `limit`.
    bool waitForNoWindow(const std::string& title, std::chrono::milliseconds limit);

    // Ends the server under its clients; the session's own connection is closed first.
    void killServer();

  private:
    pid_t server_ = -1;
    std::string name_;
    Display* display_ = nullptr;
};

// Changes to a program's environment after DISPLAY is set: a value sets, nothing unsets.
using EnvChanges = std::vector<std::pair<std::string, std::optional<std::string>>>;

class ProgramRun {
  public:
    // The program starts in a UTF-8 locale with SIGINT and SIGTERM at their default, as from a
    // terminal; `env` changes its environment after that.
    ProgramRun(const XvfbSession& x, const std::string& executable, const EnvChanges& env = {})
        : ProgramRun(executable, x.name(), env) {}
    // On `display`, or with no display at all when it is empty.
    ProgramRun(const std::string& executable, const std::string& display,
               const EnvChanges& env = {});
    ~ProgramRun();
    // The exit status once the program ended within `limit`; nothing when still running.
    std::optional<int> waitExit(std::chrono::milliseconds limit);
    bool running();
    void signal(int sig);
    std::string stderrText() const; // what the program wrote to stderr so far

  private:
    pid_t pid_ = -1;
    std::string errPath_;
    std::optional<int> status_;
};

// A copy of `executable` in a new folder without Library/, so that the program stops at its
// "Unfound" box; `pattern` names the folder and ends in XXXXXX. Removed with the object.
struct ProgramWithoutBitmap {
    std::filesystem::path dir, exe;
    ProgramWithoutBitmap(const std::string& executable, std::string pattern);
    ~ProgramWithoutBitmap();
    ProgramWithoutBitmap(const ProgramWithoutBitmap&) = delete;
    ProgramWithoutBitmap& operator=(const ProgramWithoutBitmap&) = delete;
};

// 32-bit pixels (0x00RRGGBB) of a window's client area.
struct Shot {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    uint32_t at(int x, int y) const { return pixels[size_t(y) * width + x]; }
};
Shot screenshot(Display* d, Window w);
// Takes screenshots of w until one satisfies `done` or `limit` has passed; returns the last.
Shot waitForShot(Display* d, Window w, std::chrono::milliseconds limit,
                 const std::function<bool(const Shot&)>& done);

void closeLikeAWindowManager(Display* d, Window w); // WM_DELETE_WINDOW
void killClientOf(Display* d, Window w);            // as xkill does
void focus(Display* d, Window w);
// A window property of 32-bit items, empty when it is not set.
std::vector<long> longProperty(Display* d, Window w, const char* name);
std::vector<std::string> atomProperty(Display* d, Window w, const char* name);
// Over a connection of its own to `display`, with Xlib's default error handler unless one was
// set since: sends an event to, or maps, a window that does not exist, and waits for the answer.
enum class MissingWindowRequest { sendEvent, map };
void requestOnAMissingWindow(const std::string& display, MissingWindowRequest r);
void useXlibsDefaultErrorHandler();

// Both return once the server has delivered the events.
void pressKey(Display* d, unsigned long keysym);
void clickAt(Display* d, Window w, int x, int y, unsigned button);

} // namespace kelpa::testing
