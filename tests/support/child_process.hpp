#pragma once
// Runs another program to its end, with a bound: its exit status and everything it wrote.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace kelpa::testing {

struct ChildRun {
    std::optional<int> status; // nothing when it did not end within the bound and was killed
    std::string output;        // stdout and stderr, interleaved as written
};

// Runs argv[0] (looked up on PATH) in `directory` (or here), stdin from /dev/null. A run that
// outlasts `limit` is killed with every process it started.
inline ChildRun runChild(const std::vector<std::string>& argv, std::chrono::seconds limit,
                         const std::string& directory = "") {
    char outPath[] = "/tmp/kelpa-child-XXXXXX";
    const int out = mkstemp(outPath);
    ChildRun run;
    if (out < 0) return run;
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0); // its own group, so a kill reaches what it started too
        const int devnull = open("/dev/null", O_RDONLY);
        dup2(devnull, 0);
        dup2(out, 1);
        dup2(out, 2);
        if (!directory.empty() && chdir(directory.c_str()) != 0) _exit(126);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(out);
    if (pid > 0) setpgid(pid, pid); // also here, whichever side runs first
    const auto end = std::chrono::steady_clock::now() + limit;
    while (pid > 0) {
        int st = 0;
        if (waitpid(pid, &st, WNOHANG) == pid) {
            run.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            break;
        }
        if (std::chrono::steady_clock::now() >= end) {
            kill(-pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::ifstream in(outPath);
    std::stringstream text;
    text << in.rdbuf();
    run.output = text.str();
    unlink(outPath);
    return run;
}

} // namespace kelpa::testing
