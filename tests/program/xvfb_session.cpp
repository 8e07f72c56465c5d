/*
 * Starts an X server and the program under test as child processes, and lets the tests watch and
 * drive them from outside. XvfbSession forks Xvfb, learns its display number through a pipe and
 * opens a connection, which the free functions then use on windows found by title. ProgramRun
 * starts the program with a prepared environment and its stderr in a temporary file; waitExit
 * reaps it and keeps the status, after which its pid is not signalled again. Starting a session
 * replaces Xlib's error handler for the whole process, so requests on vanished windows fail
 * quietly until useXlibsDefaultErrorHandler undoes that.
 */
#include <X11/Xlib.h>

#include "xvfb_session.hpp"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace kelpa::testing {
namespace {

using namespace std::chrono;

// Prefers the UTF-8 title and falls back to the older WM_NAME. The length 1024 counts 32-bit
// units, so up to 4096 bytes are read.
std::string windowTitle(Display* d, Window w) {
    Atom netName = XInternAtom(d, "_NET_WM_NAME", False),
         utf8 = XInternAtom(d, "UTF8_STRING", False);
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    std::string title;
    // A window without the property still gives Success, but with null data, so both are checked.
    if (XGetWindowProperty(d, w, netName, 0, 1024, False, utf8, &type, &format, &n, &after,
                           &data) == Success &&
        data) {
        title.assign(reinterpret_cast<char*>(data), n);
        XFree(data);
        return title;
    }
    char* name = nullptr;
    if (XFetchName(d, w, &name) && name) {
        title = name;
        XFree(name);
    }
    return title;
}

// A window may go between finding it and using it (a message box that was answered); such an
// error must not end the test process, which is Xlib's default.
int ignoreXError(Display*, XErrorEvent*) {
    return 0;
}

} // namespace

XvfbSession::XvfbSession() {
    XSetErrorHandler(ignoreXError);
    int fds[2];
    if (pipe(fds) != 0) return;
    server_ = fork();
    if (server_ == 0) {
        close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, 2);
        // With -displayfd the server picks a free display number itself and writes it to the pipe
        // when it is ready, so sessions running side by side do not collide.
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten",
               "tcp", static_cast<char*>(nullptr));
        // Reached only if Xvfb could not be executed. _exit skips the exit handlers inherited from
        // the test process; the pipe then closes and the parent reads nothing.
        _exit(127);
    }
    // While the parent held this end open, the read below would never see end of file if Xvfb
    // failed to start.
    close(fds[1]);
    char buf[32] = {};
    ssize_t got = 0;
    // The number may arrive in pieces, so reading goes on to the newline. The last byte of the
    // buffer stays zero for atoi; "99\n" becomes ":99".
    while (got < static_cast<ssize_t>(sizeof buf) - 1) {
        const ssize_t r = read(fds[0], buf + got, sizeof buf - 1 - got);
        if (r <= 0) break;
        got += r;
        if (std::memchr(buf, '\n', got)) break;
    }
    close(fds[0]);
    if (got <= 0) return;
    name_ = std::to_string(std::atoi(buf));
    name_.insert(name_.begin(), ':'); // not ":" + s: GCC 12 warns falsely on that
    display_ = XOpenDisplay(name_.c_str());
}

XvfbSession::~XvfbSession() {
    // The connection closes while the server still answers; Xlib ends the process when it finds a
    // connection broken.
    if (display_) XCloseDisplay(display_);
    // A failed fork leaves -1 here, and kill(-1) would signal every process it may reach.
    if (server_ > 0) {
        kill(server_, SIGTERM);
        waitpid(server_, nullptr, 0);
    }
}

Window XvfbSession::findWindow(const std::string& title) {
    Window root = DefaultRootWindow(display_), parent, *children = nullptr;
    unsigned n = 0;
    Window found = 0;
    // Looks only at the root's direct children, which suffices because no window manager puts
    // frames around the windows here.
    if (!XQueryTree(display_, root, &root, &parent, &children, &n)) return 0;
    for (unsigned i = 0; i < n && !found; ++i) {
        XWindowAttributes a;
        if (XGetWindowAttributes(display_, children[i], &a) && a.map_state == IsViewable &&
            windowTitle(display_, children[i]) == title)
            found = children[i];
    }
    if (children) XFree(children);
    return found;
}

Window XvfbSession::waitForWindow(const std::string& title, milliseconds limit) {
    const auto end = steady_clock::now() + limit;
    // A limit of zero returns 0 without looking even once, unlike waitForNoWindow, which looks
    // before it checks the time.
    while (steady_clock::now() < end) {
        if (Window w = findWindow(title)) return w;
        std::this_thread::sleep_for(milliseconds(50));
    }
    return 0;
}

bool XvfbSession::waitForNoWindow(const std::string& title, milliseconds limit) {
    const auto end = steady_clock::now() + limit;
    while (findWindow(title) != 0) {
        if (steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(milliseconds(50));
    }
    return true;
}

void XvfbSession::killServer() {
    // A call on a connection whose server is gone would end this process through Xlib.
    if (display_) XCloseDisplay(display_);
    display_ = nullptr;
    if (server_ > 0) {
        kill(server_, SIGKILL);
        waitpid(server_, nullptr, 0);
    }
    // Tells the destructor that the server has already been reaped.
    server_ = -1;
}

ProgramRun::ProgramRun(const std::string& executable, const std::string& display,
                       const EnvChanges& env) {
    char tmpl[] = "/tmp/kelpa-stderr-XXXXXX";
    // mkstemp replaces the X's in tmpl with the name it chose, so the path is copied afterwards.
    // The child inherits the open file as its stderr.
    const int fd = mkstemp(tmpl);
    errPath_ = tmpl;
    pid_ = fork();
    if (pid_ == 0) {
        dup2(fd, 2);
        int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, 0);
        dup2(devnull, 1);
        if (display.empty())
            unsetenv("DISPLAY");
        else
            setenv("DISPLAY", display.c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("SDL_VIDEODRIVER");
        // A user's UTF-8 locale, whatever the test's own: SDL's message box takes its text
        // encoding from the locale, and the program's texts are UTF-8.
        setenv("LC_ALL", "C.UTF-8", 1);
        // Applied after the defaults above so that a caller can override them: LC_ALL with no
        // value removes the C.UTF-8 just set.
        for (const auto& [name, value] : env) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
        // An ignored signal stays ignored across exec, so a test run started with SIGINT ignored
        // would otherwise pass that on to the program.
        std::signal(SIGINT, SIG_DFL);
        std::signal(SIGTERM, SIG_DFL);
        execl(executable.c_str(), executable.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fd);
}

ProgramRun::~ProgramRun() {
    // Once the status is known the child has been reaped and its pid may belong to another
    // process.
    if (!status_ && pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    unlink(errPath_.c_str());
}

ProgramWithoutBitmap::ProgramWithoutBitmap(const std::string& executable, std::string pattern) {
    // mkdtemp needs a pattern ending in XXXXXX and writes the name into that buffer, which is why
    // the string is taken by value.
    const char* made = mkdtemp(pattern.data());
    if (made == nullptr)
        throw std::runtime_error("mkdtemp " + pattern + ": " + std::strerror(errno));
    dir = made;
    exe = dir / "kelpa";
    std::filesystem::copy_file(executable, exe);
}

ProgramWithoutBitmap::~ProgramWithoutBitmap() {
    // Takes the error instead of throwing, since an exception leaving a destructor would end the
    // tests.
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}

std::optional<int> ProgramRun::waitExit(milliseconds limit) {
    const auto end = steady_clock::now() + limit;
    while (!status_) {
        int st = 0;
        // Polled before the clock is checked, so a limit of zero still looks once; running()
        // depends on that.
        if (waitpid(pid_, &st, WNOHANG) == pid_) {
            // An exit with 1 gives 1, and death by SIGTERM (15) gives 143. The value is kept
            // because a child can be reaped only once.
            status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            break;
        }
        if (steady_clock::now() >= end) break;
        std::this_thread::sleep_for(milliseconds(10));
    }
    return status_;
}

bool ProgramRun::running() {
    return !waitExit(milliseconds(0));
}

void ProgramRun::signal(int sig) {
    if (!status_ && pid_ > 0) kill(pid_, sig);
}

std::string ProgramRun::stderrText() const {
    // Reads the file from its start at each call, so it also works while the program runs and
    // gives what has been written so far.
    std::ifstream in(errPath_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

Shot screenshot(Display* d, Window w) {
    XWindowAttributes a;
    Shot s;
    if (!XGetWindowAttributes(d, w, &a)) return s;
    // X refuses this for a window that is not viewable or reaches beyond the screen; the Shot then
    // comes back without pixels.
    XImage* img = XGetImage(d, w, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
    if (!img) return s;
    s.width = a.width;
    s.height = a.height;
    s.pixels.resize(size_t(a.width) * a.height);
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            s.pixels[size_t(y) * a.width + x] = XGetPixel(img, x, y) & 0xFFFFFF;
    XDestroyImage(img);
    return s;
}

// On a timeout the last picture is returned all the same, so the caller must check it again.
Shot waitForShot(Display* d, Window w, milliseconds limit,
                 const std::function<bool(const Shot&)>& done) {
    const auto end = steady_clock::now() + limit;
    Shot s = screenshot(d, w);
    while (!done(s) && steady_clock::now() < end) {
        std::this_thread::sleep_for(milliseconds(20));
        s = screenshot(d, w);
    }
    return s;
}

void closeLikeAWindowManager(Display* d, Window w) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the message goes to the client that created the window, which is
    // only asked to close and may take its time.
    XSendEvent(d, w, False, NoEventMask, &e);
    XFlush(d);
}

void killClientOf(Display* d, Window w) {
    XKillClient(d, w);
    XSync(d, False);
}

std::vector<long> longProperty(Display* d, Window w, const char* name) {
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    std::vector<long> out;
    if (XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, 64, False, AnyPropertyType, &type,
                           &format, &n, &after, &data) == Success &&
        data && format == 32) {
        // Xlib hands out format 32 items as longs, 8 bytes each on 64-bit Linux, so they must not
        // be read as 32-bit integers.
        const long* items = reinterpret_cast<const long*>(data);
        out.assign(items, items + n);
    }
    if (data) XFree(data);
    return out;
}

std::vector<std::string> atomProperty(Display* d, Window w, const char* name) {
    std::vector<std::string> out;
    for (long a : longProperty(d, w, name)) {
        char* s = XGetAtomName(d, static_cast<Atom>(a));
        if (s) out.emplace_back(s), XFree(s);
    }
    return out;
}

void focus(Display* d, Window w) {
    XSetInputFocus(d, w, RevertToParent, CurrentTime);
    XFlush(d);
}

void pressKey(Display* d, unsigned long keysym) {
    const KeyCode code = XKeysymToKeycode(d, keysym);
    XTestFakeKeyEvent(d, code, True, 0);
    // The last argument delays the release by 20 ms after the press. The keys go to whichever
    // window has the focus, so focus() comes first.
    XTestFakeKeyEvent(d, code, False, 20);
    XSync(d, False);
}

void clickAt(Display* d, Window w, int x, int y, unsigned button) {
    Window child;
    int rx, ry;
    // The faked motion takes screen coordinates, while the caller gives them relative to the
    // window.
    XTranslateCoordinates(d, w, DefaultRootWindow(d), x, y, &rx, &ry, &child);
    XTestFakeMotionEvent(d, DefaultScreen(d), rx, ry, 0);
    XTestFakeButtonEvent(d, button, True, 10);
    XTestFakeButtonEvent(d, button, False, 10);
    XSync(d, False);
}

void useXlibsDefaultErrorHandler() {
    // Null restores Xlib's own handler, which prints the error and exits with status 1. Call it
    // after the session is made, as the constructor installs ignoreXError.
    XSetErrorHandler(nullptr);
}

void requestOnAMissingWindow(const std::string& display, MissingWindowRequest r) {
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return;
    const ::Window missing = 0x7FFFFF0; // in no client's range of ids
    if (r == MissingWindowRequest::sendEvent) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = missing;
        e.xclient.format = 32;
        XSendEvent(d, missing, False, NoEventMask, &e);
    } else {
        XMapWindow(d, missing);
    }
    // Errors arrive asynchronously; waiting for the server's answer makes the handler run before
    // this function returns.
    XSync(d, False);
    XCloseDisplay(d);
}

} // namespace kelpa::testing
