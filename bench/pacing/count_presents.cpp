// Counts the presents of a running program's window and the processor time it takes: waits for
// the viewable top-level window that process PID owns, then for SECONDS counts the pictures the
// X server receives for it (one damage report each) and reads the process's CPU time from
// /proc. Prints "presents cpu_seconds wall_seconds run_ns voluntary involuntary": after the
// first three, the processor time of all the process's threads in nanoseconds (schedstat) and
// their context switches, each over the counted span. With COUNT_SIGNAL set, sends the process
// SIGUSR1 as the span begins and as it ends (for a preloaded counter to report).
// Usage: count_presents PID SECONDS [WARMUP_SECONDS]
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono;

// Returns -1, which matches no real process, when the window lacks the property or it has another
// type.
long pidOf(Display* d, Window w) {
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    long pid = -1;
    // The length 1 asks for a single 32-bit item. Xlib hands 32-bit items back as an array of
    // long, even where long has 64 bits, hence the cast to long below.
    if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL,
                           &type, &format, &n, &after, &data) == Success &&
        data && n == 1)
        pid = *reinterpret_cast<long*>(data);
    // Xlib may allocate a buffer even when no item came back, so this does not depend on n.
    if (data) XFree(data);
    return pid;
}

// Looks only at the direct children of the root and stops at the first match; 0 means none yet,
// and main asks again.
Window windowOf(Display* d, long pid) {
    Window root = DefaultRootWindow(d), parent, *children = nullptr;
    unsigned n = 0;
    Window found = 0;
    if (!XQueryTree(d, root, &root, &parent, &children, &n)) return 0;
    for (unsigned i = 0; i < n && !found; ++i) {
        XWindowAttributes a;
        if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable &&
            pidOf(d, children[i]) == pid)
            found = children[i];
    }
    if (children) XFree(children);
    return found;
}

// utime + stime of the process, in seconds.
double cpuSeconds(long pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The program name in parentheses may itself hold spaces or a ')', so fields are counted from
    // the last one.
    const auto close = s.rfind(')');
    if (close == std::string::npos) return -1;
    // Skips ") ", which makes the first token field 3, the state letter; the loop starts at 3 to
    // keep the numbering of /proc. Only 14 and 15 are converted, since a letter would make stoull
    // throw.
    std::istringstream fields(s.substr(close + 2));
    std::string f;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> f; ++i) {
        if (i == 14) utime = std::stoull(f);
        if (i == 15) stime = std::stoull(f);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Over all threads of the process: nanoseconds run, voluntary and involuntary context switches.
struct Threads {
    unsigned long long runNs = 0, voluntary = 0, involuntary = 0;
};
Threads threadsOf(long pid) {
    Threads t;
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    DIR* d = opendir(dir.c_str());
    if (!d) return t;
    while (const dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        const std::string task = dir + "/" + e->d_name;
        std::ifstream sched(task + "/schedstat");
        unsigned long long ns = 0;
        if (sched >> ns) t.runNs += ns;
        std::ifstream status(task + "/status");
        for (std::string line; std::getline(status, line);) {
            std::istringstream fields(line);
            std::string key;
            unsigned long long n = 0;
            fields >> key >> n;
            if (key == "voluntary_ctxt_switches:") t.voluntary += n;
            if (key == "nonvoluntary_ctxt_switches:") t.involuntary += n;
        }
    }
    closedir(d);
    return t;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: count_presents PID SECONDS [WARMUP_SECONDS]\n");
        return 2;
    }
    const long pid = std::atol(argv[1]);
    const double span = std::atof(argv[2]);
    const double warmup = argc > 3 ? std::atof(argv[3]) : 0;
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "count_presents: no display\n");
        return 1;
    }
    int eventBase = 0, errorBase = 0;
    if (!XDamageQueryExtension(d, &eventBase, &errorBase)) {
        std::fprintf(stderr, "count_presents: no DAMAGE extension\n");
        return 1;
    }
    Window w = 0;
    for (auto end = steady_clock::now() + seconds(30); !w && steady_clock::now() < end;) {
        w = windowOf(d, pid);
        if (!w) std::this_thread::sleep_for(milliseconds(50));
    }
    if (!w) {
        std::fprintf(stderr, "count_presents: no window of process %ld\n", pid);
        return 1;
    }
    std::this_thread::sleep_for(duration<double>(warmup));
    XDamageCreate(d, w, XDamageReportRawRectangles);
    XSync(d, False);
    while (XPending(d)) { // what came before the count starts
        XEvent e;
        XNextEvent(d, &e);
    }
    const bool signal = std::getenv("COUNT_SIGNAL") != nullptr;
    if (signal) kill(static_cast<pid_t>(pid), SIGUSR1);
    const double cpu0 = cpuSeconds(pid);
    const Threads threads0 = threadsOf(pid);
    const auto t0 = steady_clock::now();
    const auto end = t0 + duration_cast<nanoseconds>(duration<double>(span));
    long presents = 0;
    pollfd p{ConnectionNumber(d), POLLIN, 0};
    for (auto now = t0; now < end; now = steady_clock::now()) {
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type == eventBase + XDamageNotify &&
                !reinterpret_cast<XDamageNotifyEvent&>(e).more)
                ++presents;
        }
        poll(&p, 1, static_cast<int>(duration_cast<milliseconds>(end - now).count()) + 1);
    }
    const double wall = duration<double>(steady_clock::now() - t0).count();
    const double cpu = cpuSeconds(pid) - cpu0;
    const Threads threads = threadsOf(pid);
    if (signal) kill(static_cast<pid_t>(pid), SIGUSR1);
    std::printf("%ld %.3f %.3f %llu %llu %llu\n", presents, cpu, wall,
                threads.runNs - threads0.runNs, threads.voluntary - threads0.voluntary,
                threads.involuntary - threads0.involuntary);
    XCloseDisplay(d);
    return 0;
}
