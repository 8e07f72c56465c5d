#pragma once
// Benchmarks on k of the processors they may run on: the calling thread, and the drawing
// threads it starts, pinned to the first k while a Pinned lives.
#include <sched.h>

#include <cstddef>
#include <vector>

namespace bench {

// The processors the benchmark may run on, as it started.
inline const std::vector<int>& allowedProcessors() {
    static const std::vector<int> cpus = [] {
        std::vector<int> out;
        cpu_set_t set;
        CPU_ZERO(&set);
        if (sched_getaffinity(0, sizeof set, &set) == 0)
            for (int c = 0; c < CPU_SETSIZE; ++c)
                if (CPU_ISSET(c, &set)) out.push_back(c);
        return out;
    }();
    return cpus;
}

// The calling thread, and the drawing threads it starts, on the first `count` allowed
// processors (all of them for 0) while it lives.
class Pinned {
  public:
    explicit Pinned(size_t count) {
        const std::vector<int>& cpus = allowedProcessors();
        cpu_set_t set;
        CPU_ZERO(&set);
        for (size_t i = 0; i < cpus.size() && (count == 0 || i < count); ++i)
            CPU_SET(cpus[i], &set);
        ok_ = count <= cpus.size() && sched_setaffinity(0, sizeof set, &set) == 0;
    }
    ~Pinned() {
        cpu_set_t set;
        CPU_ZERO(&set);
        for (const int c : allowedProcessors())
            CPU_SET(c, &set);
        sched_setaffinity(0, sizeof set, &set);
    }
    bool ok() const { return ok_; }

  private:
    bool ok_ = false;
};

} // namespace bench
